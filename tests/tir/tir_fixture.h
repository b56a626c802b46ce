// A private home with a TrackIR device section, the real transport over the libusb double, and
// a camera of one model played by the double.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/prefs/prefs.h"
#include "core/prefs/tir_driver_prefs.h"
#include "drivers/tir/tir_state.h"
#include "drivers/tir/tir_transport.h"
#include "testing/fakelibusb/fake_libusb.h"
#include "testing/support/temp_home.h"
#include "tests/tir/transcript.h"
#include "tests/tir/usb_test_env.h"

namespace ovx_test {

class TirFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("OVIX_DBG");
        home_ = std::make_unique<TempHome>();
        home_->write_config("[Global]\nInput = \"TrackIR\"\n\n[TrackIR]\nCapture-device = \"Tir\"\n");
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ASSERT_TRUE(ovx_int_tir_init_prefs());
        fakeusb_reset();
        clear_transcript();
        transport_ = std::make_unique<UsbTransport>();
        ASSERT_TRUE(transport_->loaded()) << transport_->error();
        ovx::tir::camera() = ovx::tir::camera_state{};
    }
    void TearDown() override {
        camera_.reset();
        transport_.reset();
        ovx_int_free_prefs();
        home_.reset();
    }
    // Plugs in a camera and brings the transport to the prepared state, as the open does.
    CameraDouble& plug(dev_found model) {
        camera_.reset(); // its destructor unhooks it from the double
        camera_ = std::make_unique<CameraDouble>(model);
        fakeusb_set_active_configuration(1);
        return *camera_;
    }
    // For the building blocks: the transport prepared and the camera state set by hand.
    void prepare(dev_found model, const ovx::tir::tir_interface* table) {
        plug(model);
        ASSERT_TRUE(ovx_int_init_usb());
        ASSERT_EQ(ovx_int_find_tir(), model);
        ASSERT_TRUE(ovx_int_prepare_device(1, 0));
        auto& cam = ovx::tir::camera();
        cam.device = model;
        cam.out_ep = (model == TIR4 || model == TIR5 || model == TIR5V2) ? 0x01 : 0x02;
        cam.cfg_in_ep = config_endpoint(model);
        cam.tir_iface = table;
        clear_transcript();
    }
    void finish() { ovx_int_finish_usb(0); }

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<UsbTransport> transport_;
    std::unique_ptr<CameraDouble> camera_;
};

} // namespace ovx_test
