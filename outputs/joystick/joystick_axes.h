// How the six axes of a pose become the joystick's six absolute axes: which evdev code each one
// gets, its direction, and its scale (full deflection at the profile's limit on each side).
#pragma once

#include <array>

#include "ovix/pose.h"

namespace ovx_outputs {

enum class PoseAxis { pitch = 0, yaw, roll, x, y, z };
constexpr int pose_axis_count = 6;

// A profile's output limits of one axis (degrees or mm, as the curves plot draws them): the
// largest output below zero (left) and above zero (right), both positive.
struct AxisLimits {
    float left = 0.0f;
    float right = 0.0f;
};
using ProfileLimits = std::array<AxisLimits, pose_axis_count>; // by PoseAxis

// Every axis reports -joystick_axis_max .. +joystick_axis_max, 0 at rest: a centred range
// with no bias for a game to calibrate away.
constexpr int joystick_axis_max = 32767;

struct JoystickAxis {
    unsigned code;   // ABS_X ...
    PoseAxis source;
    int sign;        // +1: the pose's positive direction is the axis's positive one
};

// The axes in the order the device offers them. See joystick_axes.cpp for why these codes.
extern const std::array<JoystickAxis, pose_axis_count> joystick_axes;

float pose_value(const pose_t& pose, PoseAxis axis);
// The axis value for a pose value: full deflection at the limit of its side, clamped beyond,
// 0 for 0, for a side whose limit is 0 and for a value that is not a number.
int deflection(float value, const AxisLimits& limits, int sign);

} // namespace ovx_outputs
