// Recentre and pause without the keyboard, from the window: a controller button picked by
// pressing it (on the libevdev double) is written as Recentre-button, and the desktop's global
// shortcuts (a test portal on a private session bus) reach the tracker through the same
// control path as `ovix recenter`; where the desktop has no such portal the window says what
// to do instead. This program starts its own bus before anything in it can reach one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/prefs/prefs.h"
#include "gui/main_window.h"
#include "testing/fakeevdev/fake_input_device.h"
#include "testing/support/build_tree.h"
#include "tests/gui/gui_fixture.h"

namespace {

using ovx_gui_test::wait_for;

const QString missing_words = "the desktop offers no global shortcuts: bind a key to `ovix recenter` in its "
                              "keyboard settings";

// The test portal, on the bus this program started.
class TestPortal {
  public:
    explicit TestPortal(const QStringList& args = {}) {
        process_.start(QString::fromStdString(ovx_test::build_dir() + "/bin/ovx_test_portal"), args);
        ready_ = process_.waitForStarted() &&
                 wait_for([this] { return process_.readAllStandardOutput().contains("ready") || ready_seen(); });
    }
    ~TestPortal() {
        process_.kill();
        process_.waitForFinished();
        // The bus drops the name with the connection: wait until it did.
        wait_for([] {
            return !QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop");
        });
    }
    bool ready() const { return ready_; }
    // A call on the portal's test interface (a plain message: an interface object would
    // introspect, and Qt keeps what it learns until after the leak check).
    QDBusMessage call(const QString& method, const QVariantList& args = {}) const {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                        "/org/freedesktop/portal/desktop", "org.ovix.TestPortal", method);
        m.setArguments(args);
        return QDBusConnection::sessionBus().call(m);
    }

  private:
    bool ready_seen() { return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop"); }
    QProcess process_;
    bool ready_ = false;
};

// What a tracking server gets through its control fifo: a stand-in that listens as one does
// (in a process of its own, as the fifos' locks tell processes apart) and prints each command.
class ServerStandIn {
  public:
    ServerStandIn() {
        process_.start(QString::fromStdString(ovx_test::build_dir() + "/bin/ovx_test_control_peer"));
        listening_ = wait_for([this] { return (seen_ += process_.readAllStandardOutput()).contains("listening"); });
    }
    ~ServerStandIn() {
        process_.closeWriteChannel();
        process_.waitForFinished();
    }
    bool listening() const { return listening_; }
    int count(const char* command) {
        seen_ += process_.readAllStandardOutput();
        return static_cast<int>(seen_.split('\n').count(command));
    }

  private:
    QProcess process_;
    QByteArray seen_;
    bool listening_ = false;
};

TEST(GlobalShortcuts, ThePortalsShortcutsRecentreAndPause) {
    ovx_gui_test::CameraWorld world;
    TestPortal portal;
    ASSERT_TRUE(portal.ready());
    ServerStandIn server;
    ASSERT_TRUE(server.listening());

    ovix_gui::MainWindow w;
    w.show();
    ASSERT_TRUE(wait_for([&] { return w.shortcuts().status() == ovix_gui::ShortcutPortal::Status::bound; }))
        << w.shortcuts().words().toStdString();
    QDBusReply<QStringList> bound = portal.call("Bound");
    EXPECT_EQ(bound.value(), (QStringList{"recentre", "pause"}));
    EXPECT_TRUE(w.device_page()->controls()->shortcuts()->text().contains("Global shortcuts recentre and pause"));

    portal.call("Press", {"recentre"});
    EXPECT_TRUE(wait_for([&] { return server.count("recenter") == 1; })) << "the shortcut recentres";
    portal.call("Press", {"pause"});
    EXPECT_TRUE(wait_for([&] { return server.count("pause") == 1; })) << "the shortcut pauses";
    EXPECT_EQ(server.count("recenter"), 1);
}

TEST(GlobalShortcuts, WithoutThemTheWindowSaysWhatToDo) {
    ovx_gui_test::CameraWorld world;
    for (bool portal_runs : {true, false}) {
        std::unique_ptr<TestPortal> portal;
        if (portal_runs) { // a portal that offers other things, but no global shortcuts
            portal = std::make_unique<TestPortal>(QStringList{"--no-shortcuts"});
            ASSERT_TRUE(portal->ready());
        }
        ovix_gui::MainWindow w;
        w.show();
        ASSERT_TRUE(wait_for([&] { return w.shortcuts().status() == ovix_gui::ShortcutPortal::Status::missing; }))
            << w.shortcuts().words().toStdString();
        EXPECT_EQ(w.device_page()->controls()->shortcuts()->text(), missing_words);
    }
}

// The user closed the desktop's dialog: the window says how to be asked again, and what else works.
TEST(GlobalShortcuts, ACancelledBindingIsSaid) {
    ovx_gui_test::CameraWorld world;
    TestPortal portal({"--cancel"});
    ASSERT_TRUE(portal.ready());
    ovix_gui::MainWindow w;
    w.show();
    ASSERT_TRUE(wait_for([&] { return w.shortcuts().status() == ovix_gui::ShortcutPortal::Status::refused; }))
        << w.shortcuts().words().toStdString();
    EXPECT_EQ(w.device_page()->controls()->shortcuts()->text(),
              "the shortcuts were not bound (the desktop's dialog was cancelled): restart ovix-gui to be asked "
              "again, or bind a key to `ovix recenter`");
}

TEST(ControllerButtons, PressingTheButtonPicksIt) {
    ovx_gui_test::CameraWorld world;
    const std::string inputs = world.home().path() + "/input";
    std::filesystem::create_directory(inputs);
    setenv("OVIX_INPUT_DIR", inputs.c_str(), 1);
    constexpr int happy3 = 0x2c2, trigger = 0x120;
    fake_evdev_input::Device pad(inputs, 2, "Other Pad", {trigger});
    fake_evdev_input::Device stick(inputs, 5, "Thrustmaster T.16000M", {trigger, happy3});

    ovix_gui::MainWindow w;
    w.show();
    ovix_gui::ControlsBox* box = w.device_page()->controls();
    ASSERT_TRUE(wait_for([&] { return w.worker().idle(); }));
    QTest::mouseClick(box->pick_button("Recentre-button"), Qt::LeftButton);
    stick.press(happy3);
    ASSERT_TRUE(wait_for([&] { return !box->field("Recentre-button")->text().isEmpty(); }));
    EXPECT_EQ(box->field("Recentre-button")->text().toStdString(), "Thrustmaster T.16000M:BTN_TRIGGER_HAPPY3");
    ASSERT_TRUE(wait_for([&] { return w.worker().idle() && box->status()->text().contains("Recentre-button is"); }));
    ovx_int_read_prefs(nullptr, true);
    char* v = ovx_int_get_key("Global", "Recentre-button");
    EXPECT_STREQ(v, "Thrustmaster T.16000M:BTN_TRIGGER_HAPPY3") << "written where the server reads it";
    std::free(v);

    // A value typed in the wrong form is refused in the window and never written.
    QLineEdit* pause = box->field("Pause-button");
    pause->setFocus();
    QTest::keyClicks(pause, "BTN_TRIGGER");
    QTest::keyClick(pause, Qt::Key_Return);
    EXPECT_TRUE(box->status()->text().startsWith("Pause-button must be <device name>:<key code>"))
        << box->status()->text().toStdString();
    ASSERT_TRUE(wait_for([&] { return w.worker().idle(); }));
    ovx_int_read_prefs(nullptr, true);
    EXPECT_EQ(ovx_int_get_key("Global", "Pause-button"), nullptr);
    unsetenv("OVIX_INPUT_DIR");
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // A bus of this program's own, so nothing reaches the desktop of whoever runs the tests.
    int out[2];
    if (pipe(out) != 0)
        return 1;
    const pid_t bus = fork();
    if (bus == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char address[512] = {};
    FILE* in = fdopen(out[0], "r");
    if (bus < 0 || in == nullptr || std::fgets(address, sizeof address, in) == nullptr) {
        std::fprintf(stderr, "controls_test: dbus-daemon did not start (package dbus-daemon)\n");
        return 1;
    }
    address[std::strcspn(address, "\n")] = '\0';
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    kill(bus, SIGTERM);
    waitpid(bus, nullptr, 0);
    std::fclose(in);
    return rc;
}
