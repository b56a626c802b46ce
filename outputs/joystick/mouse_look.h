// Mouse look: relative pointer motion from the change of yaw and pitch, for games that look
// around with the mouse. Its own uinput device ("ovix mouse look"): a device with mouse buttons
// is a mouse, so the joystick cannot carry them.
#pragma once

#include "outputs/joystick/uinput_device.h"
#include "outputs/output.h"

namespace ovx_outputs {

inline constexpr const char* mouse_look_device_name = "ovix mouse look";
// Pointer counts per degree of head movement. Games turn the view by a fraction of a degree per
// count (a common default is 0.022 degrees times the game's sensitivity), so 30 gives a view
// that turns a few times farther than the head at a usual in-game sensitivity.
inline constexpr double mouse_look_default_gain = 30.0;
inline constexpr double mouse_look_max_gain = 1000.0;

class MouseLookOutput final : public Output {
  public:
    explicit MouseLookOutput(double gain = mouse_look_default_gain) : gain_(gain) {}

    const char* name() const override { return "mouse"; }
    bool open(std::string* why) override;
    // Moves the pointer by the change since the last pose; nothing while the tracker is paused,
    // while the pose holds, and across a recentre (the pose jumps, the head did not move).
    void publish(const pose_t& pose) override;
    // Anything but running stops the motion at once.
    void state_changed(TrackerState state, const std::string& reason) override;
    void close() override;

    std::string devnode() const { return device_.devnode(); }

  private:
    double gain_;
    UinputDevice device_;
    bool running_ = true;
    bool have_reference_ = false;
    float last_yaw_ = 0.0f;
    float last_pitch_ = 0.0f;
    uint8_t last_recentres_ = 0;
    // The part of a count not yet sent, so slow turns are not lost to rounding.
    double rest_x_ = 0.0;
    double rest_y_ = 0.0;

    void forget_reference();
};

} // namespace ovx_outputs
