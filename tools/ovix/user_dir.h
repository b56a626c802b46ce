// Private working directories of `ovix demo` and `ovix record`: under the per-user run-time
// directory ($XDG_RUNTIME_DIR/ovix, else /tmp/ovix-<uid>), never loose in /tmp, and named after
// the process that made them so the next run can remove those a killed run left behind.
#pragma once

#include <string>

namespace ovix_cli {

// The per-user directory, created 0700 when missing; empty (with *why) when it is not a
// directory of this user that nobody else may enter.
std::string user_run_dir(std::string* why);

// A fresh directory <user dir>/<kind>-<pid>-XXXXXX; first removes the <kind>-<pid>-* left by
// processes that no longer run. Empty (with *why) on failure.
std::string make_work_dir(const std::string& kind, std::string* why);

} // namespace ovix_cli
