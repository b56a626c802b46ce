// The turn axis fitted over pairs of poses, and the camera's pitch and roll from it.
#include "core/pose/camera_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/pose/camera_frame.h"

namespace {

using namespace ovx::pose;

// Poses the fit looks at: every pair of them is a measurement, so a few hundred suffice and
// keep the pairs within tens of thousands.
constexpr size_t k_max_poses = 240;
// Below this angle a pair's axis is mostly the tracker's noise.
constexpr double k_min_pair_degrees = 8.0;
// The inliers are the pairs within this many median deviations of the estimate (and never
// closer than k_min_inlier_degrees, which a clean turn's deviations would otherwise undercut).
constexpr double k_inlier_deviations = 3.0;
constexpr double k_min_inlier_degrees = 1.0;
constexpr int k_refinements = 4;

struct pair_axis {
    vec3 axis; // camera coordinates, pointing up
    double angle; // radians
};

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

double angle_between(const vec3& a, const vec3& b) {
    return std::atan2(length(cross(a, b)), dot(a, b));
}

std::vector<double> deviations(const std::vector<pair_axis>& pairs, const vec3& estimate) {
    std::vector<double> d;
    d.reserve(pairs.size());
    for (const pair_axis& p : pairs) d.push_back(angle_between(p.axis, estimate));
    return d;
}

} // namespace

extern "C" ovx_camera_fit_result ovx_int_fit_camera_placement(const double* angles, size_t n, double pitch,
                                                              double yaw, double roll, bool behind,
                                                              ovx_camera_fit* out) {
    *out = ovx_camera_fit{};
    if (angles == nullptr || n < 10) return OVX_CAMERA_FIT_TOO_FEW_POSES;
    // The poses were taken in the configured screen axes, mirrored for a camera behind the
    // user: a pair's axis a there is C B a in camera coordinates.
    mat3 to_camera = screen_to_camera({pitch, yaw, roll});
    if (behind) {
        const mat3 b{{{-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, -1.0}}};
        to_camera = mul(to_camera, b);
    }
    const size_t stride = (n + k_max_poses - 1) / k_max_poses;
    std::vector<mat3> rotations;
    for (size_t i = 0; i < n; i += stride) {
        const double* a = angles + 3 * i;
        if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2])) continue;
        rotations.push_back(euler_to_matrix(to_radians(a[0]), to_radians(a[1]), to_radians(a[2])));
    }
    if (rotations.size() < 10) return OVX_CAMERA_FIT_TOO_FEW_POSES;

    std::vector<pair_axis> pairs;
    double span = 0.0;
    for (size_t i = 0; i < rotations.size(); ++i) {
        for (size_t j = i + 1; j < rotations.size(); ++j) {
            vec3 axis{};
            const double angle = rotation_angle(mul(rotations[j], transpose(rotations[i])), &axis);
            span = std::max(span, angle);
            if (angle < to_radians(k_min_pair_degrees) || angle > to_radians(170.0)) continue;
            vec3 up = mul(to_camera, axis);
            if (up[1] < 0.0) up = scale(up, -1.0);
            pairs.push_back({up, angle});
        }
    }
    out->turn = to_degrees(span);
    if (out->turn < OVX_CAMERA_FIT_MIN_TURN || pairs.size() < 10) return OVX_CAMERA_FIT_TOO_LITTLE_TURN;

    // Started from the component-wise median, which a minority of strays does not move, then
    // refined as the mean of the pairs that agree with it, the larger turns weighing more (their
    // axes carry less of the noise).
    vec3 estimate{};
    for (int k = 0; k < 3; ++k) {
        std::vector<double> c;
        c.reserve(pairs.size());
        for (const pair_axis& p : pairs) c.push_back(p.axis[k]);
        estimate[k] = median(std::move(c));
    }
    estimate = normalized(estimate);
    unsigned kept = 0;
    for (int round = 0; round < k_refinements; ++round) {
        const std::vector<double> d = deviations(pairs, estimate);
        const double limit = std::max(to_radians(k_min_inlier_degrees), k_inlier_deviations * median(d));
        vec3 sum{};
        kept = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (d[i] > limit) continue;
            sum = add(sum, scale(pairs[i].axis, pairs[i].angle));
            ++kept;
        }
        if (kept == 0 || !(length(sum) > 0.0)) break;
        estimate = normalized(sum);
    }
    out->pairs = kept;
    out->spread = to_degrees(median(deviations(pairs, estimate)));
    if (out->spread > OVX_CAMERA_FIT_MAX_SPREAD || kept < 10) return OVX_CAMERA_FIT_SCATTERED;
    // The vertical in camera coordinates is (sin r cos p, cos r cos p, -sin p) (see
    // screen_to_camera).
    out->pitch = to_degrees(std::asin(std::clamp(-estimate[2], -1.0, 1.0)));
    out->roll = to_degrees(std::atan2(estimate[0], estimate[1]));
    return OVX_CAMERA_FIT_OK;
}
