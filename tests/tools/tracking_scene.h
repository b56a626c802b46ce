// A configuration and a scripted camera for running `ovix track` and `ovix udp` through the
// real server and core: a cap held still at a known rotation.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "testing/support/temp_home.h"

namespace ovx_tools_test {

constexpr double still_pitch = 5.0;
constexpr double still_yaw = -10.0;
constexpr double still_roll = 8.0;

// Writes the configuration into home (with a profile "Straight" whose curves pass the raw
// pose through) and the camera script; answers the environment the program needs.
std::map<std::string, std::optional<std::string>> write_still_scene(const ovx_test::TempHome& home);

// The same still cap seen by a face tracker at 100 frames a second: sure of it for 1 s, unsure
// (confidence unsure_percent) for 1 s while the head is at unsure_yaw, then sure again for 2 s
// with the head at regained_yaw. Then the frames stop.
constexpr double unsure_yaw = -30.0;
constexpr double regained_yaw = 5.0;
constexpr unsigned unsure_percent = 25;
std::map<std::string, std::optional<std::string>> write_face_hold_scene(const ovx_test::TempHome& home);

} // namespace ovx_tools_test
