// Judges a camera above the screen along turn_schedule.h: the leak of a pure 30-degree turn into
// pitch and roll with the placement the configuration holds, then the placement fitted from the
// slow turns (the fit `ovix calibrate camera` makes) written into Global and taken by the
// tracker, and the leak of the same turn after it. Fed on the tracking thread, frame by frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/pose/camera_fit.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "testing/scene/turn_schedule.h"

namespace ovx_scene::turns {

class TurnJudge {
  public:
    // The pose after frame (an index of pose_at) went through the pipeline.
    void record(unsigned frame, const pose_t& p) {
        std::lock_guard<std::mutex> lock(mx_);
        const double leak = std::max(std::fabs(p.raw_pitch), std::fabs(p.raw_roll));
        if (in_first_hold(frame)) {
            leak_before = std::max(leak_before, leak);
            yaw_before = p.raw_yaw;
            ++held_before;
        } else if (in_sweeps(frame)) {
            swept_.insert(swept_.end(), {p.raw_pitch, p.raw_yaw, p.raw_roll});
        } else if (frame == fit_at && !fitted) {
            fitted = true;
            result = ovx_int_fit_camera_placement(swept_.data(), swept_.size() / 3, 0.0, 0.0, 0.0, false, &fit);
            if (result == OVX_CAMERA_FIT_OK) {
                ovx_int_change_key_flt("Global", "Camera-pitch", static_cast<float>(fit.pitch));
                ovx_int_change_key_flt("Global", "Camera-roll", static_cast<float>(fit.roll));
                ovx_int_read_camera_placement();
            }
            ovx_int_recenter_tracking(); // the next frame, at the reference, is the centre
        } else if (in_second_hold(frame) && fitted) {
            leak_after = std::max(leak_after, leak);
            yaw_after = p.raw_yaw;
            ++held_after;
        }
    }
    bool done() const {
        std::lock_guard<std::mutex> lock(mx_);
        return held_after >= 5;
    }

    // Read once the run is over.
    double leak_before = 0.0; // degrees
    double yaw_before = 0.0;
    unsigned held_before = 0;
    bool fitted = false;
    ovx_camera_fit_result result = OVX_CAMERA_FIT_TOO_FEW_POSES;
    ovx_camera_fit fit{};
    double leak_after = 0.0;
    double yaw_after = 0.0;
    unsigned held_after = 0;

  private:
    mutable std::mutex mx_;
    std::vector<double> swept_;
};

} // namespace ovx_scene::turns
