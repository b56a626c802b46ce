#include "outputs/joystick/mouse_look.h"

#include <linux/input.h>

#include <cmath>

namespace ovx_outputs {
namespace {

constexpr int mouse_vendor = 0x4f56;  // "OV", as the joystick
constexpr int mouse_product = 0x4d4c; // "ML"

UinputLayout mouse_layout() {
    UinputLayout layout;
    layout.name = mouse_look_device_name;
    layout.bustype = BUS_VIRTUAL;
    layout.vendor = mouse_vendor;
    layout.product = mouse_product;
    layout.version = 1;
    // udev's input_id makes a device with REL_X, REL_Y and a left button a mouse, which the
    // desktop and games then read as a pointer; the button is never pressed.
    layout.keys = {BTN_LEFT};
    layout.rel = {REL_X, REL_Y};
    return layout;
}

} // namespace

bool MouseLookOutput::open(std::string* why) {
    running_ = true;
    forget_reference();
    return device_.create(mouse_layout(), why);
}

void MouseLookOutput::forget_reference() {
    have_reference_ = false;
    rest_x_ = 0.0;
    rest_y_ = 0.0;
}

void MouseLookOutput::publish(const pose_t& pose) {
    if (!running_ || pose.held != 0 || !std::isfinite(pose.yaw) || !std::isfinite(pose.pitch)) {
        forget_reference();
        return;
    }
    if (!have_reference_ || pose.recentres != last_recentres_) {
        have_reference_ = true;
        last_yaw_ = pose.yaw;
        last_pitch_ = pose.pitch;
        last_recentres_ = pose.recentres;
        rest_x_ = rest_y_ = 0.0;
        return;
    }
    // Yaw grows turning left and pitch looking up; pointer motion is positive right and down.
    rest_x_ -= gain_ * (static_cast<double>(pose.yaw) - last_yaw_);
    rest_y_ -= gain_ * (static_cast<double>(pose.pitch) - last_pitch_);
    last_yaw_ = pose.yaw;
    last_pitch_ = pose.pitch;
    const int dx = static_cast<int>(std::trunc(rest_x_));
    const int dy = static_cast<int>(std::trunc(rest_y_));
    rest_x_ -= dx;
    rest_y_ -= dy;
    if (dx == 0 && dy == 0)
        return;
    if (dx != 0)
        device_.emit(EV_REL, REL_X, dx);
    if (dy != 0)
        device_.emit(EV_REL, REL_Y, dy);
    device_.sync();
}

void MouseLookOutput::state_changed(TrackerState state, const std::string& reason) {
    (void)reason;
    running_ = state == TrackerState::running;
    forget_reference();
}

void MouseLookOutput::close() {
    device_.destroy();
    forget_reference();
}

} // namespace ovx_outputs
