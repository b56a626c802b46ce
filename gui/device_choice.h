// Choosing the capture device the way `ovix config init --device KIND` sets it up: with no
// configuration file yet, the whole file that command writes; otherwise Global's Input (and
// Model, where the face goes with the face-tracking webcam only) and every entry of the device
// section that is still missing, keeping what the user tuned. Runs on the settings worker.
#pragma once

#include <string>

#include "tools/ovix/config_template.h"

namespace ovix_gui {

// Empty on success, else what went wrong and what to do.
std::string choose_device(ovix_cli::Device kind, const std::string& camera_id);

} // namespace ovix_gui
