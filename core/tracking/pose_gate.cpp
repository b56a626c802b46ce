#include "core/tracking/pose_gate.h"

#include <algorithm>
#include <cmath>

namespace ovx_tracking_detail {
namespace {

// Angles are compared the short way round, so a yaw passing 180 degrees is no jump.
float angle_step(float a, float b)
{
    return std::fabs(std::remainder(a - b, 360.0f));
}

bool within(const raw_values& a, const raw_values& b, float degrees, float mm)
{
    const float turn = std::max({angle_step(a.pitch, b.pitch), angle_step(a.yaw, b.yaw),
                                 angle_step(a.roll, b.roll)});
    const float move = std::max({std::fabs(a.tx - b.tx), std::fabs(a.ty - b.ty), std::fabs(a.tz - b.tz)});
    return turn <= degrees && move <= mm;
}

} // namespace

pose_gate::verdict pose_gate::offer(const raw_values& candidate)
{
    if (!regaining_ && within(candidate, last_trusted_, k_spike_degrees, k_spike_mm)) {
        accept(candidate);
        return verdict::publish;
    }
    // After a hold nothing vouches for the first poses, and a jump may be a tracker's mistake:
    // such a pose counts once the frames after it agree with it.
    if (run_length_ > 0 && within(candidate, run_last_, k_agree_degrees, k_agree_mm)) {
        ++run_length_;
    } else {
        run_length_ = 1;
    }
    run_last_ = candidate;
    if (run_length_ < k_confirm_frames) {
        return verdict::hold;
    }
    // The head is where the run says: the pose goes there in one step, whatever the head did
    // while it was held.
    accept(candidate);
    return verdict::publish;
}

} // namespace ovx_tracking_detail
