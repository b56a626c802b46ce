/*
 * Slowly takes a small remaining rotation out of the pose while it holds still, by turning a
 * stored centre toward the measured orientation. Once moved, the centre corrects later poses in
 * motion too, until a reset.
 */
#include "core/tracking/auto_centre.h"

#include <algorithm>
#include <cmath>

#include "core/pose/camera_frame.h"

namespace ovx_tracking_detail {

namespace p = ovx::pose;

void auto_centre::set_rate(float degrees_per_second)
{
    const float rate = degrees_per_second > 0.0f && std::isfinite(degrees_per_second) ? degrees_per_second : 0.0f;
    // Switching off drops the moved centre; rate_ is assigned afterwards because reset replaces
    // the whole object.
    if (rate == 0.0f && rate_ != 0.0f) {
        reset();
    }
    rate_ = rate;
}

void auto_centre::reset()
{
    *this = auto_centre{};
}

void auto_centre::apply(raw_values& pose, uint64_t time_us)
{
    if (rate_ == 0.0f) {
        return;
    }
    // Comparing first keeps the unsigned difference from wrapping when time runs backwards; the
    // zero step then re-anchors.
    const double step_s = anchored_ && time_us > last_us_ ? (time_us - last_us_) * 1e-6 : 0.0;
    const bool in_step = step_s > 0.0 && step_s <= k_max_step_seconds;
    const bool near_anchor = std::fabs(pose.pitch - anchor_.pitch) <= k_still_degrees &&
                             std::fabs(pose.yaw - anchor_.yaw) <= k_still_degrees &&
                             std::fabs(pose.roll - anchor_.roll) <= k_still_degrees;
    // Stillness is measured from the anchor, not the previous sample, so slow drift also ends it.
    if (!anchored_ || !in_step || !near_anchor) {
        anchored_ = true;
        anchor_ = pose;
        anchor_us_ = time_us;
    }
    last_us_ = time_us;
    const bool still = in_step && near_anchor && (time_us - anchor_us_) * 1e-6 >= k_still_seconds;
    if (!still && !moved_) {
        return;
    }
    const p::mat3 measured =
        p::euler_to_matrix(p::to_radians(pose.pitch), p::to_radians(pose.yaw), p::to_radians(pose.roll));
    p::mat3 shown = p::mul(measured, p::transpose(centre_)); // R O^T: against the moved centre
    if (still) {
        p::vec3 axis{};
        const double angle = p::rotation_angle(shown, &axis);
        // A larger angle leaves the centre where it is, and a zero angle needs no correction.
        if (angle > 0.0 && angle <= p::to_radians(k_near_degrees)) {
            // At 2 degrees per second, a 0.01 s step turns the centre 0.02 degrees; min prevents
            // overshoot.
            const double step = std::min(angle, p::to_radians(rate_) * step_s);
            // O' = Rot(a, step) O, so R O'^T = Rot(a, angle) Rot(a, -step): the same axis,
            // that much less.
            centre_ = p::mul(p::axis_rotation(axis, step), centre_);
            shown = p::mul(measured, p::transpose(centre_));
            moved_ = true;
        }
    }
    double pitch = 0.0, yaw = 0.0, roll = 0.0;
    p::matrix_to_euler(shown, pitch, yaw, roll);
    pose.pitch = static_cast<float>(p::to_degrees(pitch));
    pose.yaw = static_cast<float>(p::to_degrees(yaw));
    pose.roll = static_cast<float>(p::to_degrees(roll));
}

} // namespace ovx_tracking_detail
