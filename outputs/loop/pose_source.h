// Where the shared loop's poses come from: libovix in the product (libovix_source()), another
// process's tracker through its share socket (share/share_source.h), a scripted source in tests.
#pragma once

#include <functional>
#include <string>

#include "ovix/pose.h"

namespace ovx_outputs {

struct PoseSource {
    std::function<int(const char* profile)> init; // 0 when tracking starts
    std::function<int(pose_t*)> get_pose_full;    // 0 with the latest pose, -1 without one
    std::function<int()> state;                   // an ovx_state_type value
    std::function<void()> recentre;
    std::function<void()> shutdown;
    std::function<std::string()>
        reason; // why init or tracking failed, or gives no frames, for the user
    // Optional: waits at most `us` microseconds, less when a new pose may be there. Without it
    // the loop sleeps its poll period (libovix offers nothing to wait on).
    std::function<void(unsigned us)> wait;
};

PoseSource libovix_source();

} // namespace ovx_outputs
