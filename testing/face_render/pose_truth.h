// What ovix should report for a rendered head pose. The pose code's axes are those of the
// rendered pose (pitch, yaw, roll in degrees; x to the left, y up, z away from the camera, mm),
// so with the reference taken at rest (pose 0) the raw pose is the rendered one axis by axis.
#pragma once

#include <array>

#include "ovix/pose.h"
#include "testing/scene/projection.h"

namespace ovx_face_render {

// The way from rest to p, t of it (0: rest, 1: p).
inline ovx_scene::head_pose blend(const ovx_scene::head_pose& p, double t) {
    return {p.pitch * t, p.yaw * t, p.roll * t, p.tx * t, p.ty * t, p.tz * t};
}

// The raw pose minus the truth: pitch, yaw, roll (degrees), x, y, z (mm).
inline std::array<double, 6> raw_error(const pose_t& pose, const ovx_scene::head_pose& truth) {
    return {pose.raw_pitch - truth.pitch, pose.raw_yaw - truth.yaw, pose.raw_roll - truth.roll,
            pose.raw_tx - truth.tx,       pose.raw_ty - truth.ty,   pose.raw_tz - truth.tz};
}

} // namespace ovx_face_render
