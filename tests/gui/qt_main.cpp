// GoogleTest main for tests that drive Qt widgets: one application object for the whole run,
// on the main thread, as the relay program has it.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
