#include "outputs/joystick/joystick_axes.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>

namespace ovx_outputs {

// ABS_X, ABS_Y and a joystick-only axis (ABS_RX, ABS_RY, ABS_RZ) are what udev's input_id needs
// to call the device a joystick (ID_INPUT_JOYSTICK, which also gives readers at the seat access
// through the uaccess tag); SDL, and Steam Input and Wine through it, follow that classification.
// Turning is the stick's X and Y (what a game binds for look), roll Z, the translations the three
// rotary axes. Directions follow a stick's: positive is to the right, down and back. ovix's own
// pose has yaw and roll growing to the left, pitch and y upward, x right, z back.
const std::array<JoystickAxis, pose_axis_count> joystick_axes = {{
    {ABS_X, PoseAxis::yaw, -1},
    {ABS_Y, PoseAxis::pitch, -1},
    {ABS_Z, PoseAxis::roll, -1},
    {ABS_RX, PoseAxis::x, +1},
    {ABS_RY, PoseAxis::y, -1},
    {ABS_RZ, PoseAxis::z, +1},
}};

float pose_value(const pose_t& pose, PoseAxis axis) {
    switch (axis) {
    case PoseAxis::pitch: return pose.pitch;
    case PoseAxis::yaw: return pose.yaw;
    case PoseAxis::roll: return pose.roll;
    case PoseAxis::x: return pose.tx;
    case PoseAxis::y: return pose.ty;
    case PoseAxis::z: return pose.tz;
    }
    return 0.0f;
}

int deflection(float value, const AxisLimits& limits, int sign) {
    if (!std::isfinite(value) || value == 0.0f)
        return 0;
    const float limit = value < 0.0f ? limits.left : limits.right;
    if (!(limit > 0.0f))
        return 0;
    const double part = std::clamp(static_cast<double>(value) / limit, -1.0, 1.0);
    return static_cast<int>(std::lround(sign * part * joystick_axis_max));
}

} // namespace ovx_outputs
