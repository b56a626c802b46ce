// Each start of the plug-in opens a new loader log xplane-XXXXXX.log in the private log directory;
// tests that load the plug-in many times remove the ones they caused.
#pragma once

#include <ctime>

namespace ovx_test {

// Removes this user's plug-in logs (named xplane-, six letters or digits and .log, beginning
// with the plug-in's start message) last written at or after since.
void remove_plugin_logs(std::time_t since);

} // namespace ovx_test
