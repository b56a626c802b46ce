// A relay window in this process, its Wiimote played by the cwiid double and its driver played
// by the test through a mapping of the shared file of its own.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>
#include <sys/mman.h>

#include "core/wii/wii_com.h"
#include "mote_relay/mote_relay_window.h"
#include "testing/fakecwiid/fake_cwiid.h"
#include "testing/support/temp_home.h"
#include "tests/wii/qt_pump.h"

namespace wii_test {

class RelayFixture : public testing::Test {
  protected:
    void SetUp() override {
        fake_cwiid_reset();
        window_ = std::make_unique<MoteRelayWindow>();
        ASSERT_TRUE(ovx_int_mmap_file((home_.config_dir() + "/.ovix_wii").c_str(), 80 + 196608, &driver_));
        label_ = window_->findChild<QLabel*>("MoteRelayStatus");
        button_ = window_->findChild<QPushButton*>("ConnectButton");
        timer_ = window_->findChild<QTimer*>("cmdTimer");
        ASSERT_NE(label_, nullptr);
        ASSERT_NE(button_, nullptr);
    }
    void TearDown() override {
        window_.reset();
        fake_cwiid_reset();
        // The test's own mapping; the shared file stays where it is.
        ovx_int_closeSemaphore(driver_.sem);
        if (driver_.data != nullptr)
            munmap(driver_.data, driver_.size);
        free(driver_.fname);
    }

    std::string label() const { return label_->text().toStdString(); }
    std::string button() const { return button_->text().toStdString(); }

    bool connect_wiimote() {
        fake_cwiid_set_present(true);
        button_->click();
        return pump_until([this] { return label() == "Connected!"; });
    }

    // The worker thread ends just after it announces "disconnected"; until then a press of
    // Connect is ignored, as it is for the user.
    static void let_worker_end() { pump_for(std::chrono::milliseconds(100)); }

    // The driver's side: the LED word first, then the command, as the driver writes them.
    void command(command_t cmd, int word) {
        ovx_int_setWiiIndication(&driver_, word);
        ovx_int_setCommand(&driver_, cmd);
    }
    // Lets the command timer (100 ms) poll a few times.
    static void let_timer_poll() { pump_for(std::chrono::milliseconds(350)); }

    // The four sources of one infrared report, delivered through the callback thread.
    static void report(std::initializer_list<fake_cwiid_source> sources) {
        fake_cwiid_source src[4] = {};
        int i = 0;
        for (const fake_cwiid_source& s : sources)
            src[i++] = s;
        fake_cwiid_set_ir(src);
        fake_cwiid_flush();
    }

    ovx_test::TempHome home_;
    std::unique_ptr<MoteRelayWindow> window_;
    mmap_s driver_{};
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace wii_test
