// A profile's output limits per axis, as the curves plot draws them: what the joystick's full
// deflection is measured against.
#pragma once

#include <string>
#include <utility>

#include "outputs/joystick/joystick_axes.h"

namespace ovix_cli {

// Reads the limits of `profile` from the preferences already read (check_profile() reads
// them). False with *error set when the profile cannot be loaded.
bool read_profile_limits(const std::string& profile, ovx_outputs::ProfileLimits* limits, std::string* error);

// Tells when the configuration file changed since the last look (it is replaced as a whole on
// every write) and reads the profile's limits again then.
class ProfileLimitsWatcher {
  public:
    ProfileLimitsWatcher(std::string file, std::string profile);
    // True with the profile's limits when the file changed and they could be read.
    bool changed(ovx_outputs::ProfileLimits* limits);

  private:
    std::string file_;
    std::string profile_;
    std::string seen_; // the file's identity, size and time of change, as last looked at
    std::string identity() const;
};

} // namespace ovix_cli
