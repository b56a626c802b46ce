// GoogleTest main for tests that drive Qt widgets: one application object for the whole run,
// on the main thread, as the relay program has it.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The window asks the session bus for the desktop's shortcut portal: a bus nobody listens
    // on keeps the tests off the desktop of whoever runs them (and is a desktop without one).
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ovix-tests-have-no-bus", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
