// State of the tracking pipeline shared by its files: the current pose record and its lock,
// and the words the host threads and the tracking thread both touch.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/utils/utils.h"
#include "core/tracking/pose_gate.h"
#include "ovix/pose.h"

namespace ovx_tracking_detail {

struct tracking_state {
    std::mutex pose_mutex;
    pose_t current_pose{}; // guarded by pose_mutex; pitch..tz stay zero (the host fills its copy)
    // Guarded by pose_mutex as well, and moved together with the raw values, so a reader never
    // sees new values with the old count. Atomic only so that it may be read for diagnostics.
    std::atomic<std::uint32_t> counter_d{0};
    std::atomic<bool> recenter{false};
    std::atomic<bool> tracking_initialized{false};
    std::atomic<dbg_flag_type> tracking_dbg_flag{DBG_CHECK};
    std::atomic<dbg_flag_type> raw_dbg_flag{DBG_CHECK};
    std::atomic<int> orientation{0};
    std::atomic<bool> behind{false};
    // The device section's Field-of-view, read when tracking is set up; 0: none, the driver's
    // figure holds.
    std::atomic<float> configured_fov{0.0f};
    // Set when tracking is set up again: the tracking thread starts its gate afresh at the
    // next frame.
    std::atomic<bool> gate_reset{true};
    // Single-point reference; tracking thread only.
    float c_x = 0.0f;
    float c_y = 0.0f;
    float c_z = 0.0f;
    // Whether a face tracker's pose may move the published one; tracking thread only.
    pose_gate gate;
};

tracking_state& state();

} // namespace ovx_tracking_detail
