// Commands that track with a profile refuse one the user's file lacks: a typo must not add a
// profile silently. --create adds it on purpose, and says so.
#pragma once

#include <string>

namespace ovix_cli {

// Empty when the configuration holds a profile titled `profile` (Default counts: tracking
// writes it when missing) or when create added one; otherwise what to tell the user.
std::string check_profile(const std::string& profile, bool create);

} // namespace ovix_cli
