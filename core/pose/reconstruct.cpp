#include "core/pose/reconstruct.h"

#include <algorithm>

namespace ovx::pose {

namespace {

vec3 unit_ray(const blob_type& b, double focal) {
    const vec3 ray{b.x, b.y, focal};
    return scale(ray, 1.0 / length(ray));
}

} // namespace

point_triple reconstruct_iterative(const model_state& s, const blob_type* blobs) {
    // Roles: U is the anchor whose distance a is solved for, V and W follow from it. The cap
    // anchors on its top point, the other models on their middle point.
    const int iu = s.type == M_CAP ? 0 : 1;
    const int iv = s.type == M_CAP ? 1 : 0;
    const int iw = 2;
    const double d_uv = length(sub(s.model_point[iu], s.model_point[iv]));
    const double d_uw = length(sub(s.model_point[iu], s.model_point[iw]));
    const double d_vw = length(sub(s.model_point[iv], s.model_point[iw]));
    const double focal = s.internal_focal_depth;
    const vec3 u = unit_ray(blobs[iu], focal);
    const vec3 v = unit_ray(blobs[iv], focal);
    const vec3 w = unit_ray(blobs[iw], focal);
    const double uv = dot(u, v);
    const double uw = dot(u, w);
    const double vw = dot(v, w);
    const double qv = uv * uv - 1.0;
    const double qw = uw * uw - 1.0;
    const double d_uv2 = d_uv * d_uv;
    const double d_uw2 = d_uw * d_uw;
    const double d_vw2 = d_vw * d_vw;

    // Beyond a_max the spheres about a*u no longer reach the rays v and w.
    const double a_min = std::max(d_uv, d_uw);
    const double a_max = std::min(d_uv / length(cross(u, v)), d_uw / length(cross(u, w)));
    double a = a_min + (a_min + a_max) * 0.5;
    double b = 0.0;
    double c = 0.0;
    double f = 0.0;
    bool converged = false;
    constexpr int max_passes = 20;
    constexpr double tolerance = 0.01;
    for (int pass = 0; pass < max_passes; ++pass) {
        if (a < a_min + 0.1) a = a_min + 0.1;
        if (a > a_max - 0.1) a = a_max - 0.1;
        const double d = std::sqrt(a * a * qv + d_uv2);
        const double e = std::sqrt(a * a * qw + d_uw2);
        // The nearer of the two points on each ray at the model distance from a*u.
        b = uv * a - d;
        c = uw * a - e;
        f = b * b + c * c - 2.0 * b * c * vw - d_vw2;
        const double slope = -2.0 * ((b - vw * c) * (uv - qv * a / d) + (c - vw * b) * (uw - qw * a / e));
        a += f / slope;
        if (std::fabs(f) < tolerance) {
            converged = true;
            break;
        }
    }
    // Without a root the iteration ends on some point of the ray, and the triangle it leaves is
    // not the model's: blobs that fit no pose must not yield one. A true pose whose side point
    // lies within the 0.1 margin of the tangent distance stalls at the margin with a residual far
    // below this bound (the V-W distance about 1 % off at most), so it is kept.
    constexpr double max_residual_share = 0.02;
    if (!converged && !(std::fabs(f) <= max_residual_share * d_vw2)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {vec3{nan, nan, nan}, vec3{nan, nan, nan}, vec3{nan, nan, nan}};
    }
    // The last update of a came after b and c were taken from it; the points are made to agree
    // with the final a whenever it still reaches both rays, otherwise U would sit up to a few
    // hundredths of a unit off the triangle that V and W describe.
    const double d_final = a * a * qv + d_uv2;
    const double e_final = a * a * qw + d_uw2;
    if (d_final >= 0.0 && e_final >= 0.0) {
        b = uv * a - std::sqrt(d_final);
        c = uw * a - std::sqrt(e_final);
    }
    point_triple pts;
    pts[iu] = scale(u, a);
    pts[iv] = scale(v, b);
    pts[iw] = scale(w, c);
    return pts;
}

point_triple reconstruct_legacy(model_state& s, const blob_type* blobs, bool centering) {
    const auto& m = s.model_point;
    const double r01 = length(sub(m[0], m[1]));
    const double r02 = length(sub(m[0], m[2]));
    const double r12 = length(sub(m[1], m[2]));
    auto image_distance = [blobs](int i, int j) {
        const double dx = static_cast<double>(blobs[i].x) - blobs[j].x;
        const double dy = static_cast<double>(blobs[i].y) - blobs[j].y;
        return std::sqrt(dx * dx + dy * dy);
    };
    const double d01 = image_distance(0, 1);
    const double d02 = image_distance(0, 2);
    const double d12 = image_distance(1, 2);
    const double r01s = r01 * r01, r02s = r02 * r02, r12s = r12 * r12;
    const double d01s = d01 * d01, d02s = d02 * d02, d12s = d12 * d12;

    const double a = (r01 + r02 + r12) * (-r01 + r02 + r12) * (r01 - r02 + r12) * (r01 + r02 - r12);
    const double b = d01s * (-r01s + r02s + r12s) + d02s * (r01s - r02s + r12s) + d12s * (r01s + r02s - r12s);
    const double c = (d01 + d02 + d12) * (-d01 + d02 + d12) * (d01 - d02 + d12) * (d01 + d02 - d12);
    const double scale_factor = std::sqrt((b + std::sqrt(b * b - a * c)) / a);
    const double h1 = std::sqrt(r01s * scale_factor * scale_factor - d01s);
    const double h2 = std::sqrt(r02s * scale_factor * scale_factor - d02s);
    const double k = s.type == M_CAP ? -1.0 : 1.0;
    const double sigma =
        (r01s + r02s - r12s) * scale_factor * scale_factor >= d01s + d02s - d12s ? 1.0 : -1.0;
    // The focal depth outlives this frame and feeds both reconstructions, so a scale that came
    // out of a bad frame as NaN must not replace it.
    if (centering && finite(scale_factor) && scale_factor > 0.0) s.internal_focal_depth = 1000.0 * scale_factor;
    const double depth = s.internal_focal_depth;
    const double sf = scale_factor;
    return {vec3{blobs[0].x / sf, blobs[0].y / sf, depth / sf},
            vec3{blobs[1].x / sf, blobs[1].y / sf, (depth + k * h1) / sf},
            vec3{blobs[2].x / sf, blobs[2].y / sf, (depth + k * sigma * h2) / sf}};
}

} // namespace ovx::pose
