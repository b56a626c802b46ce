// A profile's output limits per axis, as the curves plot draws them: what the joystick's full
// deflection is measured against.
#pragma once

#include <string>

#include "outputs/joystick/joystick_axes.h"

namespace ovix_cli {

// Reads the limits of `profile` from the preferences already read (check_profile() reads
// them). False with *error set when the profile cannot be loaded.
bool read_profile_limits(const std::string& profile, ovx_outputs::ProfileLimits* limits, std::string* error);

} // namespace ovix_cli
