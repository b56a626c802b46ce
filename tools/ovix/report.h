// What the command tells the user when something goes wrong, and where to look next.
#pragma once

#include <string>

namespace ovix_cli {

// "ovix <what>: <message>" on standard error. Answers 1, the exit status of a failure.
int fail(const std::string& what, const std::string& message);
// The same, followed by the log file to read.
int fail_with_log(const std::string& what, const std::string& message);

// The log file to read: the tracking server's when it named one, else the one this process
// writes, else the newest of the five log slots in the per-user log directory, else the slot
// pattern. Only a regular file of the user that the user can read is named.
std::string log_file_hint();
// The tracking server's log, as it published it.
void remember_server_log(const std::string& path);

// "Usage" lines of one subcommand, printed for --help and after a wrong argument.
int usage(const std::string& what, const char* text, bool to_stderr);

} // namespace ovix_cli
