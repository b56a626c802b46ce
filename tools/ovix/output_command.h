// What every `ovix` command that runs outputs (udp, joystick, wine bridge) does around them:
// runs them over this user's shared tracker until Ctrl-C, SIGTERM, SIGHUP or N seconds, prints
// the loop's messages as "ovix <what>: ...", and answers the command's exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outputs/output.h"

namespace ovix_cli {

struct OutputRun {
    std::string what; // the command's name in messages ("udp")
    std::string profile = "Default";
    double seconds = 0.0;     // 0: until stopped
    bool centre_first = true; // see ovx_outputs::LoopOptions
    // What is printed once the outputs are open ("Sending poses to ..."), asked for then: an
    // output may only know what to say once open (the device node the kernel made).
    std::function<std::string()> started;
};

// 0 after the time ran out, 130 after Ctrl-C or a signal, 1 when the outputs could not run or
// tracking failed (the log file to read is named).
int run_output_command(const OutputRun& run, const std::vector<ovx_outputs::Output*>& outputs);

} // namespace ovix_cli
