// A known smooth head trajectory for end-to-end tests: the reference pose (all zero) at t = 0,
// then incommensurate sines on every axis, within pitch +-15, yaw +-25, roll +-10 degrees and
// translations +-30 (x, y) and +-40 (z) model units. The default cap stays in view of a
// 640 x 480 camera along the whole path when its head centre is at (0, -110, 900)
// (cap_in_view_center); at the scene's default reference its top point is above the image.
#pragma once

#include <string>
#include <vector>

#include "testing/scene/projection.h"

namespace ovx_scene {

// A reference head centre that keeps the default cap inside the image along the trajectory.
inline point3 cap_in_view_center() { return {0.0, -110.0, 900.0}; }

// The pose at t seconds.
head_pose trajectory_pose(double t);

// Frame n of a path sampled at rate frames per second.
inline head_pose trajectory_frame(unsigned n, double rate = 60.0) { return trajectory_pose(n / rate); }

// A run of the scripted test camera (OVIX_TESTDRV_SCRIPT) through the whole chain: the default
// cap at the reference for centre_frames, along the trajectory (sampled at rate, every axis
// scaled by scale) for moving_frames, then held at rest for resting_frames.
struct TrajectoryScript {
    unsigned interval_us = 5000; // between frames
    unsigned centre_frames = 0;
    unsigned moving_frames = 0;
    double rate = 20.0;
    double scale = 1.0;
    head_pose rest{};
    unsigned resting_frames = 0;
};

// Writes the script to path; the pose of every frame, in order. Empty when it cannot be written.
std::vector<head_pose> write_trajectory_script(const std::string& path, const TrajectoryScript& run);

} // namespace ovx_scene
