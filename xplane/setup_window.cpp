/*
 * Shows one help window for the plug-in's menu, built on the first click and only hidden and shown
 * again after that. The menu handler creates or shows it, and the widget callback hides it. Both
 * work through the window handle and the shown flag, which forget_setup_window() resets together
 * so that the next click builds a new window.
 */
#include "xplane/setup_window.h"

#include <string>
#include <vector>

#include "ovix/version.h"
#include "xplane/view_control.h"
#include "xplane/xplm_api.h"

#ifndef XOVIX_GUIDE_URL
#define XOVIX_GUIDE_URL "file:///usr/share/ovix/xplane.md"
#endif

namespace xovix {
namespace {

XPWidgetID setup_window = nullptr;
bool window_shown = false;

constexpr int line_left = 120, line_right = 580, line_height = 20, first_line_top = 580;

// Hides the window instead of destroying it, so the handle stays good for the next menu click.
// Other messages answer 0, which passes them on to the widget's own handling.
int setupWindowHandler(XPWidgetMessage message, XPWidgetID, intptr_t, intptr_t) {
    if (message != xpMsg_PushButtonPressed && message != xpMessage_CloseButtonPushed)
        return 0;
    if (setup_window != nullptr)
        XPHideWidget(setup_window);
    window_shown = false;
    return 1;
}

void create_setup_window(bool pilotview) {
    const std::string title = std::string("Ovix v") + OVIX_VERSION;
    setup_window = XPCreateWidget(100, 600, 600, pilotview ? 430 : 450, 1, title.c_str(), 1, nullptr,
                                  xpWidgetClass_MainWindow);
    if (setup_window == nullptr)
        return;
    XPSetWidgetProperty(setup_window, xpProperty_MainWindowHasCloseBoxes, 1);

    std::vector<std::string> lines;
    if (pilotview)
        lines.emplace_back("Pilotview plugin found, chanelling headtracking data through it!");
    lines.emplace_back("Ovix setup is now done using either:");
    lines.emplace_back(" - Settings -> Joystick, Keys and Equipment -> Buttons Adv. to setup Joystick");
    lines.emplace_back(" - Settings -> Joystick, Keys and Equipment -> Keys to setup Keyboard");
    lines.emplace_back("Use commands ovix/ovx_run, ovix/ovx_pause, ovix/ovx_recenter.");
    lines.emplace_back(std::string("For more details refer to ") + XOVIX_GUIDE_URL);
    int top = first_line_top;
    for (const std::string& line : lines) {
        XPCreateWidget(line_left, top, line_right, top - line_height, 1, line.c_str(), 0, setup_window,
                       xpWidgetClass_Caption);
        top -= line_height;
    }
    // The button follows the captions: five lines from 580 end at 480 and it starts at 477; the
    // PilotView line moves these to 460 and 457. The window bottom drops by the same 20, from 450
    // to 430.
    int button_top = pilotview ? 457 : 477;
    XPCreateWidget(180, button_top, 520, button_top - 20, 1, "Close", 0, setup_window, xpWidgetClass_Button);
    XPAddWidgetCallback(setup_window, setupWindowHandler);
}

} // namespace

void ovixMenuHandler(void*, void*) {
    if (window_shown)
        return;
    if (setup_window == nullptr) {
        // On failure the handle stays null and the flag false, so the next click tries again.
        create_setup_window(state().pv_present);
        if (setup_window == nullptr)
            return;
    } else {
        XPShowWidget(setup_window);
    }
    window_shown = true;
}

void forget_setup_window() {
    setup_window = nullptr;
    window_shown = false;
}

} // namespace xovix
