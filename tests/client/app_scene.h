// The world an application test runs in: a private HOME with a configuration naming the
// scripted test camera and a cap, and the camera's script of frames from a known head path.
#pragma once

#include <string>
#include <vector>

#include "testing/scene/projection.h"
#include "testing/support/temp_home.h"

namespace ovx_test {

// The head rests at this pose after the moving part of the script; degrees.
constexpr double resting_yaw = 15.0;

// Writes ovix1.conf (PREFIX = the build's bin directory) and the frame script into home;
// answers the script's path. frame_interval_us is the camera's frame period.
std::string write_app_scene(const TempHome& home, const std::string& build_dir, unsigned moving_frames,
                            unsigned resting_frames, unsigned frame_interval_us);

// A stretch of a face tracker's frames: the head still at pose, each frame reported with
// this confidence.
struct face_stretch {
    ovx_scene::head_pose pose;
    unsigned frames;
    float confidence;
};

// The same configuration, with a script of the stretches in order.
std::string write_face_scene(const TempHome& home, const std::string& build_dir,
                             const std::vector<face_stretch>& stretches, unsigned frame_interval_us);

// The stretches the holding tests play at a frame every 5 ms: followed at face_followed_yaw
// for 1.5 s, unsure with the head at face_unsure_yaw for 2 s (confidence face_unsure_percent),
// then sure again at face_regained_yaw for 30 s. Degrees; the other axes stay as they are.
constexpr double face_followed_yaw = 5.0;
constexpr double face_unsure_yaw = -20.0;
constexpr double face_regained_yaw = 15.0;
constexpr unsigned face_unsure_percent = 20;
std::vector<face_stretch> face_hold_stretches();

} // namespace ovx_test
