// What a command that runs outputs calls: its outputs follow this user's one tracker. The first
// such process runs the tracker (through libovix) and shares it; any later one (from the shell,
// the window, `ovix wine run`) joins that tracker instead of opening the camera a second time.
// Each process keeps its own outputs and ends alone (Ctrl-C, its switch in the window); the
// host's end takes only its own outputs away: a client then runs the tracker itself.
#pragma once

#include <atomic>
#include <vector>

#include "outputs/loop/output_loop.h"

namespace ovx_outputs {

struct SharedOptions {
    LoopOptions loop;
    // How long a process that finds the share lock taken tries to reach its holder (which may
    // be starting or ending just then) before it gives up.
    unsigned reach_ms = 10000;
};

// run_outputs() over this user's shared tracker; the same answers.
int run_shared(const SharedOptions& options, const std::vector<Output*>& outputs,
               const std::atomic<bool>& stop, const Report& report);

} // namespace ovx_outputs
