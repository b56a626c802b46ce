// Runs the `ovix` program of the build as a user would, and collects what it says.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovx_tools_test {

struct ToolResult {
    int status = -1; // exit status; 128 + signal when killed; -1 when it had to be stopped
    std::string out;
    std::string err;
};

struct ToolRun {
    std::vector<std::string> args;
    // Variables to set (a value) or remove (nullopt) for the child only.
    std::map<std::string, std::optional<std::string>> env;
    std::chrono::milliseconds limit{30000};
    // Sent once standard output holds this text (with signal), e.g. to stop tracking with Ctrl-C.
    std::string signal_after_output;
    int signal = 0;
};

// <build>/bin/<program>
std::string build_program(const std::string& name);
std::string build_dir();

ToolResult run_program(const std::string& path, const ToolRun& run);
inline ToolResult run_ovix(const ToolRun& run) { return run_program(build_program("ovix"), run); }

// Lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

} // namespace ovx_tools_test
