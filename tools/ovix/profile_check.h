// Commands that track with a profile refuse one the user's file lacks: a typo must not add a
// profile silently. --create adds it on purpose, and says so. A connected webcam that gives no
// mode ovix reads is refused here too, with the reason, before a server is started for it.
#pragma once

#include <string>

namespace ovix_cli {

// Empty when the configuration holds a profile titled `profile` (Default counts: tracking
// writes it when missing) or when create added one, and the configured webcam, when connected,
// lists a mode ovix reads; otherwise what to tell the user.
std::string check_profile(const std::string& profile, bool create);

} // namespace ovix_cli
