#include "outputs/joystick/joystick_output.h"

#include <linux/input.h>

namespace ovx_outputs {
namespace {

// Stable ids, so games and Steam keep a user's bindings from one run to the next. They are no
// USB ids: on the virtual bus they cannot be mistaken for a real device, and SDL's joystick
// GUID (which bindings are stored under) includes the bus.
constexpr int joystick_vendor = 0x4f56;  // "OV"
constexpr int joystick_product = 0x4a53; // "JS"
constexpr int joystick_version = 1;

UinputLayout joystick_layout() {
    UinputLayout layout;
    layout.name = joystick_device_name;
    layout.bustype = BUS_VIRTUAL;
    layout.vendor = joystick_vendor;
    layout.product = joystick_product;
    layout.version = joystick_version;
    // One joystick button and no other. Without any key udev would take six absolute axes and
    // nothing else for an accelerometer; BTN_TRIGGER is a joystick's own button, so the device
    // stays a joystick. No gamepad button (BTN_SOUTH ...): SDL guesses a gamepad layout only
    // for a device with one, and such a layout would read ABS_Z and ABS_RZ as triggers. No
    // mouse button: one would make it a mouse. The button is never pressed.
    layout.keys = {BTN_TRIGGER};
    for (const JoystickAxis& a : joystick_axes)
        layout.abs.push_back({a.code, -joystick_axis_max, joystick_axis_max});
    return layout;
}

} // namespace

bool JoystickOutput::open(std::string* why) {
    last_ = {};
    return device_.create(joystick_layout(), why);
}

void JoystickOutput::report(const std::array<int, pose_axis_count>& values) {
    bool changed = false;
    for (size_t i = 0; i < joystick_axes.size(); ++i) {
        if (values[i] == last_[i])
            continue;
        device_.emit(EV_ABS, joystick_axes[i].code, values[i]);
        changed = true;
    }
    last_ = values;
    if (changed)
        device_.sync();
}

void JoystickOutput::publish(const pose_t& pose) {
    std::array<int, pose_axis_count> values{};
    for (size_t i = 0; i < joystick_axes.size(); ++i) {
        const JoystickAxis& a = joystick_axes[i];
        values[i] = deflection(pose_value(pose, a.source), limits_[static_cast<size_t>(a.source)], a.sign);
    }
    report(values);
}

void JoystickOutput::state_changed(TrackerState state, const std::string& reason) {
    (void)reason;
    if (state == TrackerState::stopped || state == TrackerState::error)
        report({});
}

bool JoystickOutput::tick() {
    if (!changed_limits_)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_limits_check_)
        return false;
    next_limits_check_ = now + limits_check_interval;
    if (ProfileLimits fresh{}; changed_limits_(&fresh))
        limits_ = fresh;
    return false;
}

void JoystickOutput::close() {
    if (device_.created())
        report({});
    device_.destroy();
}

} // namespace ovx_outputs
