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

// "Turning Cam" and "Turned Cam": a camera above the screen, looking down and rolled a little
// (degrees); the clip's turn either way and the held turn.
constexpr double scene_above_pitch = 25.0;
constexpr double scene_above_roll = 2.0;
constexpr double scene_turn_degrees = 28.0;
constexpr double scene_turned_yaw = 30.0;

} // namespace ovx_tools_test
