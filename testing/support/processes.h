// What tests need to know of other processes and commands: a shell command's output, a
// process's children and whether it still runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ovx_test {

// Runs command with /bin/sh (add "2>&1" for its errors too) and gives what it printed; *status
// is pclose's status (-1 when it could not be started).
std::string command_output(const std::string& command, int* status);

// The children of a process, from /proc (Linux 3.5+ with CONFIG_PROC_CHILDREN).
std::vector<pid_t> children_of(pid_t pid);

// Gone, or a zombie no one has collected yet: either way it runs no more.
bool process_ended(pid_t pid);

} // namespace ovx_test
