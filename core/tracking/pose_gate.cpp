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

// Where the head goes next when it keeps the speed it had from before to last.
raw_values extrapolate(const raw_values& before, const raw_values& last)
{
    auto on = [](float b, float l) { return l + std::remainder(l - b, 360.0f); };
    return raw_values{on(before.pitch, last.pitch), on(before.yaw, last.yaw), on(before.roll, last.roll),
                      2.0f * last.tx - before.tx, 2.0f * last.ty - before.ty, 2.0f * last.tz - before.tz};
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
    bool agrees = false;
    if (run_length_ == 1)
        agrees = within(candidate, run_last_, k_spike_degrees, k_spike_mm);
    else if (run_length_ >= 2)
        agrees = within(candidate, extrapolate(run_before_, run_last_), k_agree_degrees, k_agree_mm);
    // A pose that breaks the run may still start the next one with the pose before it: the
    // run is the longest smooth stretch up to now.
    if (agrees)
        ++run_length_;
    else
        run_length_ = run_length_ >= 2 && within(candidate, run_last_, k_spike_degrees, k_spike_mm) ? 2 : 1;
    run_before_ = run_last_;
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
