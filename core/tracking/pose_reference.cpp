/*
 * Turns a pose measured by the device into raw values in degrees, leaving the translation in the
 * units it came in. Each report is checked, stored as the reference if a recentre is due, then
 * passed through or composed with the stored rotation and translation.
 */
#include "core/tracking/pose_reference.h"

#include <cmath>
#include <numbers>

namespace ovx_tracking_detail {
namespace {

constexpr double deg_to_rad = std::numbers::pi / 180.0;
constexpr double rad_to_deg = 180.0 / std::numbers::pi;

ovx::pose::mat3 rotation_of(const pose_report_type& p) {
    return ovx::pose::euler_to_matrix(p.pitch * deg_to_rad, p.yaw * deg_to_rad, p.roll * deg_to_rad);
}

} // namespace

bool pose_reference::relative(const pose_report_type& p, bool centering, raw_values& out) {
    namespace m = ovx::pose;
    const m::vec3 angles{p.pitch, p.yaw, p.roll};
    const m::vec3 t{p.tx, p.ty, p.tz};
    // Checked before anything is stored, so a bad report during a recentre leaves the old
    // reference in force.
    if (!m::finite(angles) || !m::finite(t))
        return false;
    if (centering) {
        rotation_t_ = m::transpose(rotation_of(p));
        translation_ = t;
        taken_ = true;
    }
    if (!taken_) {
        // Without a reference the angles go on as sent: a matrix would fold a yaw past 90
        // degrees into another triple of the same rotation.
        out = raw_values{static_cast<float>(p.pitch), static_cast<float>(p.yaw), static_cast<float>(p.roll),
                         static_cast<float>(p.tx),    static_cast<float>(p.ty),  static_cast<float>(p.tz)};
        return true;
    }
    double pitch = 0.0, yaw = 0.0, roll = 0.0;
    // Yaw 30 against a reference of yaw 10, other angles 0, gives yaw 20; the recentring report
    // itself comes out as zero, up to rounding.
    m::matrix_to_euler(m::mul(rotation_of(p), rotation_t_), pitch, yaw, roll);
    const m::vec3 d = m::sub(t, translation_);
    out = raw_values{static_cast<float>(pitch * rad_to_deg), static_cast<float>(yaw * rad_to_deg),
                     static_cast<float>(roll * rad_to_deg), static_cast<float>(d[0]),
                     static_cast<float>(d[1]),              static_cast<float>(d[2])};
    return true;
}

} // namespace ovx_tracking_detail
