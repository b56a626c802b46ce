// Reconstruction of the three model points in camera space from three sorted blobs.
#pragma once

#include <algorithm>

#include "core/capture/cal.h"
#include "core/pose/pose_state.h"

namespace ovx::pose {

using point_triple = std::array<vec3, 3>;

// Which of the two points at the model distance from the anchor each of the other two points
// is taken as, on its ray: the nearer one (the model's points facing the camera level, and
// every pose of a level camera) or the farther one. A camera that looks down at a cap turned
// aside sees the side point turned away beyond the foot of the perpendicular from the top
// point to its ray; there only a farther root fits the model.
struct side_roots {
    bool v_far = false;
    bool w_far = false;
};

// Perspective three-point solution by Newton iteration on the distance of the anchor point.
// Non-finite points come out when the blobs do not fit the model on the roots asked for.
// Inline: it runs on every frame, and the pose code that follows needs its points at once.
[[gnu::always_inline]] inline point_triple reconstruct_iterative(const model_state& s, const blob_type* blobs,
                                                                 side_roots roots = {}) {
    // Roles: U is the anchor whose distance a is solved for, V and W follow from it. The cap
    // anchors on its top point, the other models on their middle point.
    const bool cap = s.type == M_CAP;
    const int iu = cap ? 0 : 1;
    const int iv = cap ? 1 : 0;
    const int iw = 2;
    const double d_uv = s.d01;
    const double d_uw = cap ? s.d02 : s.d12;
    const double d_uv2 = s.d01_sq;
    const double d_uw2 = cap ? s.d02_sq : s.d12_sq;
    const double d_vw2 = cap ? s.d12_sq : s.d02_sq;
    const double focal = s.internal_focal_depth;
    const vec3 ray_u{blobs[iu].x, blobs[iu].y, focal};
    const vec3 ray_v{blobs[iv].x, blobs[iv].y, focal};
    const vec3 ray_w{blobs[iw].x, blobs[iw].y, focal};
    const double uu = dot(ray_u, ray_u);
    const double vv = dot(ray_v, ray_v);
    const double ww = dot(ray_w, ray_w);
    const vec3 u = scale(ray_u, 1.0 / std::sqrt(uu));
    const vec3 v = scale(ray_v, 1.0 / std::sqrt(vv));
    const vec3 w = scale(ray_w, 1.0 / std::sqrt(ww));
    const double uv = dot(u, v);
    const double uw = dot(u, w);
    const double vw = dot(v, w);
    const double qv = uv * uv - 1.0;
    const double qw = uw * uw - 1.0;
    // -1 takes the nearer root, +1 the farther; folded away for the default roots.
    const double sv = roots.v_far ? 1.0 : -1.0;
    const double sw = roots.w_far ? 1.0 : -1.0;

    // Beyond a_max the spheres about a*u no longer reach the rays v and w. |u x v| is taken from
    // the rays before normalisation, |U x V| / (|U| |V|), so that it does not wait for the unit
    // rays: the start of the iteration depends on it.
    const double a_min = std::max(d_uv, d_uw);
    const double a_max = std::min(d_uv * std::sqrt(uu * vv / dot(cross(ray_u, ray_v), cross(ray_u, ray_v))),
                                  d_uw * std::sqrt(uu * ww / dot(cross(ray_u, ray_w), cross(ray_u, ray_w))));
    const double half_d_vw2 = 0.5 * d_vw2;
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
        const double qv_a = qv * a;
        const double qw_a = qw * a;
        const double d = std::sqrt(qv_a * a + d_uv2);
        const double e = std::sqrt(qw_a * a + d_uw2);
        // The points on each ray at the model distance from a*u, on the roots asked for.
        b = uv * a + sv * d;
        c = uw * a + sw * e;
        // f = b^2 + c^2 - 2 b c vw - dVW^2 is taken as -f/2, grouped for a shorter chain after
        // the roots: the Newton step below needs -f/2, and scaling by powers of two is exact,
        // so f itself comes out the same.
        const double minus_half_f = b * (vw * c - 0.5 * b) + (half_d_vw2 - 0.5 * c * c);
        f = -2.0 * minus_half_f;
        // db/da = (uv d + sv qv a) / d and dc/da = (uw e + sw qw a) / e. Taking the slope times d e
        // leaves one division per pass instead of three: the divisions, each waiting on the
        // roots, are most of the time a pass takes. The Newton step is -f / (df/da), with
        // df/da = 2 (b - vw c) db/da + 2 (c - vw b) dc/da.
        const double b_slope_d = uv * d + sv * qv_a;
        const double c_slope_e = uw * e + sw * qw_a;
        const double de = d * e;
        const double slope_de_half = (b - vw * c) * (b_slope_d * e) + (c - vw * b) * (c_slope_e * d);
        const double step_de = minus_half_f / slope_de_half;
        a += step_de * de;
        if (std::fabs(f) < tolerance) {
            // The points are made to agree with the final a, otherwise U would sit up to a few
            // hundredths of a unit off the triangle that V and W describe. The step is small
            // here (the residual is below the tolerance), so moving b and c along their slopes
            // is as good as taking the roots again, and needs no root.
            b += step_de * e * b_slope_d;
            c += step_de * d * c_slope_e;
            converged = true;
            break;
        }
    }
    if (!converged) {
        // Without a root the iteration ends on some point of the ray, and the triangle it
        // leaves is not the model's: blobs that fit no pose must not yield one. A true pose
        // whose side point lies within the 0.1 margin of the tangent distance stalls at the
        // margin with a residual far below this bound (the V-W distance about 1 % off at most),
        // so it is kept.
        constexpr double max_residual_share = 0.02;
        if (!(std::fabs(f) <= max_residual_share * d_vw2)) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return {vec3{nan, nan, nan}, vec3{nan, nan, nan}, vec3{nan, nan, nan}};
        }
        // The last step may be large here: b and c are taken again from the final a whenever
        // it still reaches both rays.
        const double d_final = a * a * qv + d_uv2;
        const double e_final = a * a * qw + d_uw2;
        if (d_final >= 0.0 && e_final >= 0.0) {
            b = uv * a + sv * std::sqrt(d_final);
            c = uw * a + sw * std::sqrt(e_final);
        }
    }
    point_triple pts;
    pts[iu] = scale(u, a);
    pts[iv] = scale(v, b);
    pts[iw] = scale(w, c);
    return pts;
}

// Every exact fit of the blobs on the roots asked for, found by bracketing the residual's sign
// changes over the whole range of the anchor's distance rather than by Newton from one start
// (which finds at most the root nearest the tangent). For frames the iteration above gives no
// pose; at most max_fits, the number written is returned.
constexpr int max_fits = 4;
int reconstruct_all(const model_state& s, const blob_type* blobs, side_roots roots,
                    std::array<point_triple, max_fits>& fits);

// Scaled orthographic approximation; on a centering frame it re-takes the focal depth.
point_triple reconstruct_legacy(model_state& s, const blob_type* blobs, bool centering);

} // namespace ovx::pose
