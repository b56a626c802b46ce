// The world an application test runs in: a private HOME with a configuration naming the
// scripted test camera and a cap, and the camera's script of frames from a known head path.
#pragma once

#include <string>

#include "testing/support/temp_home.h"

namespace ovx_test {

// The head rests at this pose after the moving part of the script; degrees.
constexpr double resting_yaw = 15.0;

// Writes ovix1.conf (PREFIX = the build's bin directory) and the frame script into home;
// answers the script's path. frame_interval_us is the camera's frame period.
std::string write_app_scene(const TempHome& home, const std::string& build_dir, unsigned moving_frames,
                            unsigned resting_frames, unsigned frame_interval_us);

} // namespace ovx_test
