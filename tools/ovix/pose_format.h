// How `ovix track` writes the poses an application receives.
#pragma once

#include <optional>
#include <string>

#include "ovix/pose.h"

namespace ovix_cli {

enum class PoseFormat { text, csv, json };

std::optional<PoseFormat> parse_pose_format(const std::string& name);
// The line before the first pose (csv's column names), or empty.
std::string pose_header(PoseFormat f);
// "holding" while the pose holds the last trusted one (the tracker is not sure of what it
// sees), "tracking" while it follows the head.
const char* pose_mode(const pose_t& p);
// One line per pose, without the line end. Angles in degrees, translations in model units
// (mm with the standard models); the mode and, in csv and json, the tracker's confidence in
// the latest frame (0 to 100).
std::string format_pose(PoseFormat f, const pose_t& p, int state);

} // namespace ovix_cli
