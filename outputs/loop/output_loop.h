// The one loop every output runs over: it follows one tracker (a PoseSource), hands each new
// pose to every output as soon as it sees it, tells them the tracker's state, recentres when an
// output asks, and closes everything when told to stop or when tracking fails.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "outputs/loop/pose_source.h"
#include "outputs/output.h"

namespace ovx_outputs {

// Messages for the user (one line each, no newline).
using Report = std::function<void(const std::string&)>;

struct LoopOptions {
    std::string profile = "Default";
    // How often the source is polled for a new pose. A pose waits at most one period here, a
    // millisecond, which no game polling once a frame can tell from a faster poll. bench/wine
    // measured 5.9% of a core at 250 us and 1.6% at 1 ms, the pose reaching the game 0.34 ms
    // later at the median (0.99 against 0.66 ms from the frame).
    unsigned poll_us = 1000;
    // How often the tracker's words (no frames from the camera, ...) are looked at.
    unsigned idle_ms = 50;
    // Take the centre when tracking first runs, as an application switching tracking on does,
    // and hand out no pose from before it. Off for a source that is another process's tracker
    // (already centred for its own outputs) and for `ovix udp`, whose peers centre themselves.
    bool centre_first = true;
    // Called once every output is open, before tracking starts (`ovix wine run` starts the game
    // only then).
    std::function<void()> outputs_open;
    // When set, why tracking could not start, failed or stopped goes here instead of to the
    // report: a command says it last, with the log file to read.
    Report tracking_ended;
};

// Opens every output, then starts tracking. An output that cannot open is reported with its
// reason and the loop refuses to run at all (the others are closed again, tracking is never
// started): a command runs the outputs the user asked for, or says why not, rather than running
// some of them. Runs until `stop` becomes true or tracking fails for good; every output is closed
// (also the one whose open failed) and tracking shut down before it returns. 0 after a stop, 1
// when the loop could not run or tracking failed (the reason went to `report`).
int run_outputs(const LoopOptions& options, const PoseSource& source,
                const std::vector<Output*>& outputs, const std::atomic<bool>& stop,
                const Report& report);

} // namespace ovx_outputs
