// The camera's placement against the screen, and the head's rotation and translation carried
// from the camera's axes into the screen's.
//
// A camera above the screen looks down at the user: a head turning about the screen's vertical
// turns, in the camera's axes, about an axis tilted by that pitch, and the Euler angles taken in
// the camera's axes split the turn into yaw and roll (and pitch, for large turns). With C the
// rotation from screen to camera coordinates (v_cam = C v_screen), a rotation measured in
// camera coordinates R_cam is R_screen = C^T R_cam C, and a translation t_cam is C^T t_cam.
//
// The placement's angles (degrees): pitch, how far the camera looks down at the user
// (negative: up); yaw, how far it is turned about the screen's vertical, in the sense of the
// head's yaw; roll, how far it is turned about its own line of sight, in the sense of the
// head's roll. The camera's orientation in screen axes is Ry(yaw) Rx(pitch) Rz(roll) (yaw
// outermost: turning a camera about the vertical does not move the vertical), so C is its
// transpose. Inline: the tracking thread applies it to every frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/pose/vec3.h"

namespace ovx::pose {

struct camera_placement {
    double pitch = 0.0; // degrees
    double yaw = 0.0;
    double roll = 0.0;

    bool is_level() const { return pitch == 0.0 && yaw == 0.0 && roll == 0.0; }
};

inline double to_radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
inline double to_degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// C: screen coordinates to camera coordinates.
inline mat3 screen_to_camera(const camera_placement& p) {
    const mat3 yaw = euler_to_matrix(0.0, to_radians(-p.yaw), 0.0);
    const mat3 pitch = euler_to_matrix(to_radians(-p.pitch), 0.0, 0.0);
    const mat3 roll = euler_to_matrix(0.0, 0.0, to_radians(-p.roll));
    return mul(roll, mul(pitch, yaw));
}

// The screen's vertical (up) in camera coordinates: C's middle column.
inline vec3 screen_vertical(const mat3& c) { return {c[0][1], c[1][1], c[2][1]}; }

// Camera-space Euler angles (degrees) and translation into the screen's axes in place. The
// angles are a rotation between two poses (against a recentre's reference): C^T R C; or, with
// absolute, the head's orientation against the camera's own axes (the model's frame before any
// recentre), C R_screen: C^T R.
inline void camera_to_screen(const mat3& c, bool absolute, double& pitch, double& yaw, double& roll, vec3& t) {
    const mat3 r_cam = euler_to_matrix(to_radians(pitch), to_radians(yaw), to_radians(roll));
    const mat3 c_t = transpose(c);
    matrix_to_euler(absolute ? mul(c_t, r_cam) : mul(c_t, mul(r_cam, c)), pitch, yaw, roll);
    pitch = to_degrees(pitch);
    yaw = to_degrees(yaw);
    roll = to_degrees(roll);
    t = mul(c_t, t);
}

// Rotation by angle (radians) about the unit axis (Rodrigues).
inline mat3 axis_rotation(const vec3& axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    return {{{c + k * x * x, k * x * y - s * z, k * x * z + s * y},
             {k * y * x + s * z, c + k * y * y, k * y * z - s * x},
             {k * z * x - s * y, k * z * y + s * x, c + k * z * z}}};
}

// Angle (radians, 0..pi) of a rotation matrix, and its unit axis when the angle is not 0 or
// pi (axis left untouched then: it is not defined by the skew part).
inline double rotation_angle(const mat3& r, vec3* axis) {
    const double cos_angle = std::clamp((r[0][0] + r[1][1] + r[2][2] - 1.0) * 0.5, -1.0, 1.0);
    const vec3 skew{r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]};
    const double sin2 = length(skew); // 2 sin(angle)
    if (axis != nullptr && sin2 > 1e-12) *axis = scale(skew, 1.0 / sin2);
    return std::atan2(sin2 * 0.5, cos_angle);
}

} // namespace ovx::pose
