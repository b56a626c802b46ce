// State of the tracking pipeline shared by its files: the current pose record and its lock,
// and the words the host threads and the tracking thread both touch.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/utils/utils.h"
#include "core/pose/vec3.h"
#include "core/tracking/auto_centre.h"
#include "core/tracking/pose_gate.h"
#include "core/tracking/pose_reference.h"
#include "ovix/pose.h"

namespace ovx_tracking_detail {

struct tracking_state {
    std::mutex pose_mutex;
    pose_t current_pose{}; // guarded by pose_mutex; pitch..tz stay zero (the host fills its copy)
    // Guarded by pose_mutex as well, and moved together with the raw values, so a reader never
    // sees new values with the old count. Atomic only so that it may be read for diagnostics.
    std::atomic<std::uint32_t> counter_d{0};
    // When the frame of the stored raw pose was captured (seconds, CLOCK_MONOTONIC); guarded
    // by pose_mutex and moved with the raw values. The filters time themselves by it.
    double pose_time = 0.0;
    // The time of the frame being processed; tracking thread only.
    double frame_time = 0.0;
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
    // The profile's Auto-centre-rate, handed over by the host; the centre itself lives on the
    // tracking thread.
    std::atomic<float> auto_centre_rate{0.0f};
    auto_centre centring;
    // Global Camera-pitch, -yaw and -roll, read when tracking is set up or reloaded; the
    // tracking thread builds its matrix from them when placement_changed is set.
    std::atomic<float> camera_pitch{0.0f};
    std::atomic<float> camera_yaw{0.0f};
    std::atomic<float> camera_roll{0.0f};
    std::atomic<bool> placement_changed{true};
    // A recentre took the reference since the model was set up (before, the model's own frame
    // is the reference).
    std::atomic<bool> recentred{false};
    bool placed = false;             // tracking thread: the camera is not level with the screen
    ovx::pose::mat3 to_camera{};     // tracking thread: screen to camera coordinates
    // Where a device that measures the pose itself was recentred; tracking thread only.
    pose_reference reference;
};

tracking_state& state();

} // namespace ovx_tracking_detail
