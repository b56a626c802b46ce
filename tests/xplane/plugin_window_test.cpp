// The "Ovix" > "Setup" window: its layout with and without PilotView, and its closing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xplane/plugin_fixture.h"

namespace ovx_test {
namespace {

// The expected values that differ between the two parameter runs; everything else in the window is
// checked against fixed numbers.
struct Layout {
    bool pilotview;
    int window_bottom;
    int button_top;
    std::vector<std::string> lines;
};

std::vector<std::string> common_lines() {
    return {"Ovix setup is now done using either:",
            " - Settings -> Joystick, Keys and Equipment -> Buttons Adv. to setup Joystick",
            " - Settings -> Joystick, Keys and Equipment -> Keys to setup Keyboard",
            "Use commands ovix/ovx_run, ovix/ovx_pause, ovix/ovx_recenter.",
            std::string("For more details refer to ") + XOVIX_GUIDE};
}

class SetupWindow : public PluginTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SetupWindow, ShowsTheHelpTextAndTheGuideAddress) {
    // These are the values without PilotView. Five captions of 20 units run from 580 down to 480,
    // just above the button's top at 477. A sixth caption pushes the button and the window's
    // bottom down by the same 20, to 457 and 430.
    Layout layout{GetParam(), 450, 477, common_lines()};
    if (layout.pilotview) {
        // The datarefs must be there before the plugin starts and gets its message, so that it can
        // find them whenever it looks.
        host.add_pilotview_datarefs();
        layout.window_bottom = 430;
        layout.button_top = 457;
        layout.lines.insert(layout.lines.begin(), "Pilotview plugin found, chanelling headtracking data through it!");
    }
    start_idle();
    host.send_message(0, 102, nullptr);
    ASSERT_TRUE(host.choose_menu("Ovix", "Setup"));

    auto windows = host.widgets_of_class(xpWidgetClass_MainWindow);
    // An ASSERT, because windows[0] is read next and must exist.
    ASSERT_EQ(windows.size(), 1u);
    ovx_xphost::Widget* w = windows[0];
    EXPECT_EQ(w->descriptor, std::string("Ovix v") + OVIX_VERSION_TEXT);
    EXPECT_EQ(std::vector<int>({w->left, w->top, w->right, w->bottom}),
              std::vector<int>({100, 600, 600, layout.window_bottom}));
    EXPECT_TRUE(w->is_root);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->properties[xpProperty_MainWindowHasCloseBoxes], 1);

    auto captions = host.widgets_of_class(xpWidgetClass_Caption);
    // Stops the test on a count mismatch, which keeps layout.lines[i] in range in the loop below.
    ASSERT_EQ(captions.size(), layout.lines.size());
    for (std::size_t i = 0; i < captions.size(); ++i) {
        SCOPED_TRACE(i);
        // Captions stack downwards without gaps: index 2 gives a top of 540 and a bottom of 520,
        // which is the top of index 3.
        int top = 580 - 20 * static_cast<int>(i);
        EXPECT_EQ(captions[i]->descriptor, layout.lines[i]);
        EXPECT_EQ(std::vector<int>({captions[i]->left, captions[i]->top, captions[i]->right, captions[i]->bottom}),
                  std::vector<int>({120, top, 580, top - 20}));
        EXPECT_EQ(captions[i]->container, w);
    }
    auto buttons = host.widgets_of_class(xpWidgetClass_Button);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->descriptor, "Close");
    EXPECT_EQ(std::vector<int>({buttons[0]->left, buttons[0]->top, buttons[0]->right, buttons[0]->bottom}),
              std::vector<int>({180, layout.button_top, 520, layout.button_top - 20}));
}

INSTANTIATE_TEST_SUITE_P(PilotView, SetupWindow, ::testing::Bool());

TEST_F(PluginTest, SetupWindowClosesAndOpensAgainWithoutNewWidgets) {
    start_idle();
    ASSERT_TRUE(host.choose_menu("Ovix", "Setup"));
    // Counted once the window exists. The same count after each later Setup shows that the window
    // is reused, not built a second time.
    std::size_t widgets = host.widgets.size();
    // The pointer is kept across closing and reopening, so the visibility checks below all concern
    // this one widget.
    ovx_xphost::Widget* w = host.widgets_of_class(xpWidgetClass_MainWindow).at(0);

    ASSERT_TRUE(host.choose_menu("Ovix", "Setup"));
    EXPECT_EQ(host.widgets.size(), widgets) << "choosing Setup while shown does nothing";

    EXPECT_TRUE(host.click_button("Close"));
    EXPECT_FALSE(w->visible);
    ASSERT_TRUE(host.choose_menu("Ovix", "Setup"));
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(host.widgets.size(), widgets);

    // The close box is the second way to close, and it too must leave a window that Setup can show
    // again.
    EXPECT_TRUE(host.click_close_box(w));
    EXPECT_FALSE(w->visible);
    ASSERT_TRUE(host.choose_menu("Ovix", "Setup"));
    EXPECT_TRUE(w->visible);
}

} // namespace
} // namespace ovx_test
