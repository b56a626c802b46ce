// The bridge behind `ovix wine bridge` and `ovix wine run`: the Wine output over this user's
// shared tracker, so Windows games get the same poses as the other outputs running meanwhile.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "outputs/loop/output_loop.h"

namespace ovx_outputs {

struct WineBridgeOptions {
    std::string profile = "Default";
    std::string record_path; // empty: ovx_bridge::default_record_path()
    unsigned poll_us = LoopOptions{}.poll_us;
    unsigned heartbeat_ms = 50; // the record's heartbeat between poses
    // Called once the record is open and this bridge is its only writer, before tracking
    // starts (`ovix wine run` starts the game only then).
    std::function<void()> record_ready;
};

// Runs until `stop` becomes true, or tracking fails for good. 0 after a clean stop, 1 when the
// bridge could not run (the reason went to `report`). While the tracker has not started, or has
// failed, the record says so and the DLLs answer "not present".
int run_wine_bridge(const WineBridgeOptions& options, const std::atomic<bool>& stop,
                    const Report& report);

} // namespace ovx_outputs
