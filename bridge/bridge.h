// The bridge: an ordinary libovix application that hands the post-processed pose to Windows games
// under Wine through the bridge record, and carries their requests back (recentre) and their
// names out (for `ovix wine check` and the log).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "bridge/record_file.h"
#include "ovix/pose.h"

namespace ovx_bridge {

// Where the poses come from: libovix in the product (libovix_source()), a scripted source in
// the tests of the loop itself.
struct PoseSource {
    std::function<int(const char* profile)> init;
    std::function<int(pose_t*)> get_pose_full;
    std::function<int()> state;
    std::function<void()> recentre;
    std::function<void()> shutdown;
    std::function<std::string()> reason; // why init or tracking failed, for the user
};

PoseSource libovix_source();

struct BridgeOptions {
    std::string profile = "Default";
    std::string record_path; // empty: default_record_path()
    // How often libovix is polled for a new pose, and the heartbeat between poses. A pose waits
    // at most one period here, a millisecond, which no game polling once a frame can tell from
    // a faster poll. bench/wine measured 5.9% of a core at 250 us and 1.6% at 1 ms, the pose
    // reaching the game 0.34 ms later at the median (0.99 against 0.66 ms from the frame).
    unsigned poll_us = 1000;
    unsigned heartbeat_ms = 50;
    // Called once the record is open and this bridge is its only writer, before tracking
    // starts (`ovix wine run` starts the game only then).
    std::function<void()> record_ready;
};

// Messages for the user (one line each, no newline): started, game connected, failures.
using Report = std::function<void(const std::string&)>;

// Runs until `stop` becomes true, or tracking fails for good. Answers 0 after a clean stop and
// 1 when the bridge could not run (the reason went to `report`). While the tracker has not
// started, or has failed, the record says so and the DLLs answer "not present".
int run_bridge(const BridgeOptions& options, const PoseSource& source, const std::atomic<bool>& stop,
               const Report& report);

} // namespace ovx_bridge
