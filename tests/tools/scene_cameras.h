// What the preloaded scene cameras (scene_cameras.cpp) show, for the tests that check the
// poses tracked from them.
#pragma once

namespace ovx_tools_test {

// The still cap of "Points Cam" and "Grey Cam", degrees.
constexpr double scene_cap_pitch = 5.0;
constexpr double scene_cap_yaw = -10.0;
constexpr double scene_cap_roll = 8.0;

// The face photograph of "Face Cam": its left edge alternates between these columns.
constexpr int scene_face_left_x = 100;
constexpr int scene_face_right_x = 220;
constexpr unsigned scene_face_frames_per_place = 20;

} // namespace ovx_tools_test
