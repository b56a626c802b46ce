#include "core/pose/reconstruct.h"

#include <algorithm>

namespace ovx::pose {

namespace {

// A triangle seen nearly edge-on images its points on one line (two of them on one spot, as
// when two blobs merge): the distances then fit poses the blobs do not tell apart, and the
// reflectors, which shine back only towards where they face, would not be seen. Fits whose
// plane passes within 5 degrees of the camera are not taken.
bool seen_face_on(const point_triple& pts) {
    const vec3 normal = cross(sub(pts[1], pts[0]), sub(pts[2], pts[0]));
    const vec3 towards = add(add(pts[0], pts[1]), pts[2]);
    const double n = length(normal) * length(towards);
    constexpr double min_sine = 0.0872; // sin 5 degrees
    return n > 0.0 && std::fabs(dot(normal, towards)) >= min_sine * n;
}

} // namespace

int reconstruct_all(const model_state& s, const blob_type* blobs, side_roots roots,
                    std::array<point_triple, max_fits>& fits) {
    const bool cap = s.type == M_CAP;
    const int iu = cap ? 0 : 1;
    const int iv = cap ? 1 : 0;
    const int iw = 2;
    const double d_uv2 = s.d01_sq;
    const double d_uw2 = cap ? s.d02_sq : s.d12_sq;
    const double d_vw2 = cap ? s.d12_sq : s.d02_sq;
    const double focal = s.internal_focal_depth;
    auto unit = [focal](const blob_type& b) {
        const vec3 r{b.x, b.y, focal};
        return scale(r, 1.0 / length(r));
    };
    const vec3 u = unit(blobs[iu]), v = unit(blobs[iv]), w = unit(blobs[iw]);
    const double uv = dot(u, v), uw = dot(u, w), vw = dot(v, w);
    const double sv = roots.v_far ? 1.0 : -1.0;
    const double sw = roots.w_far ? 1.0 : -1.0;
    // Beyond a_max one of the spheres about a*u misses its ray.
    const double a_min = std::sqrt(std::max(d_uv2, d_uw2));
    const double a_max = std::min(std::sqrt(d_uv2 / std::max(1.0 - uv * uv, 1e-300)),
                                  std::sqrt(d_uw2 / std::max(1.0 - uw * uw, 1e-300)));
    if (!(a_max > a_min)) return 0;
    struct sides {
        double b, c, f;
    };
    auto at = [&](double a) {
        const double b = uv * a + sv * std::sqrt(std::max(0.0, d_uv2 - a * a * (1.0 - uv * uv)));
        const double c = uw * a + sw * std::sqrt(std::max(0.0, d_uw2 - a * a * (1.0 - uw * uw)));
        return sides{b, c, b * b + c * c - 2.0 * b * c * vw - d_vw2};
    };
    // Fine enough that two fits of one root pair (which lie far apart on a head's scale) do not
    // share an interval.
    constexpr int samples = 256;
    int count = 0;
    double a0 = a_min;
    sides s0 = at(a0);
    for (int i = 1; i <= samples && count < max_fits; ++i) {
        const double a1 = a_min + (a_max - a_min) * i / samples;
        const sides s1 = at(a1);
        if ((s0.f < 0.0) != (s1.f < 0.0)) {
            double lo = a0, hi = a1;
            const bool lo_negative = s0.f < 0.0;
            for (int k = 0; k < 60; ++k) {
                const double mid = 0.5 * (lo + hi);
                ((at(mid).f < 0.0) == lo_negative ? lo : hi) = mid;
            }
            const double a = 0.5 * (lo + hi);
            const sides fit = at(a);
            // Points behind the camera fit the distances but no head.
            if (fit.b > 0.0 && fit.c > 0.0 && std::fabs(fit.f) < 0.01 * d_vw2) {
                point_triple pts;
                pts[iu] = scale(u, a);
                pts[iv] = scale(v, fit.b);
                pts[iw] = scale(w, fit.c);
                if (seen_face_on(pts)) fits[count++] = pts;
            }
        }
        a0 = a1;
        s0 = s1;
    }
    return count;
}

point_triple reconstruct_legacy(model_state& s, const blob_type* blobs, bool centering) {
    const double r01 = s.d01;
    const double r02 = s.d02;
    const double r12 = s.d12;
    auto image_distance = [blobs](int i, int j) {
        const double dx = static_cast<double>(blobs[i].x) - blobs[j].x;
        const double dy = static_cast<double>(blobs[i].y) - blobs[j].y;
        return std::sqrt(dx * dx + dy * dy);
    };
    const double d01 = image_distance(0, 1);
    const double d02 = image_distance(0, 2);
    const double d12 = image_distance(1, 2);
    const double r01s = s.d01_sq, r02s = s.d02_sq, r12s = s.d12_sq;
    const double d01s = d01 * d01, d02s = d02 * d02, d12s = d12 * d12;

    const double a = (r01 + r02 + r12) * (-r01 + r02 + r12) * (r01 - r02 + r12) * (r01 + r02 - r12);
    const double b = d01s * (-r01s + r02s + r12s) + d02s * (r01s - r02s + r12s) + d12s * (r01s + r02s - r12s);
    const double c = (d01 + d02 + d12) * (-d01 + d02 + d12) * (d01 - d02 + d12) * (d01 + d02 - d12);
    // Larger root for the squared scale. A 3-4-5 model seen as 30-40-50 gives a = 576, b = 57600,
    // c = 5760000, hence a scale of 10 and zero h1 and h2.
    const double scale_factor = std::sqrt((b + std::sqrt(b * b - a * c)) / a);
    const double h1 = std::sqrt(r01s * scale_factor * scale_factor - d01s);
    const double h2 = std::sqrt(r02s * scale_factor * scale_factor - d02s);
    const double k = s.type == M_CAP ? -1.0 : 1.0;
    // The roots give only magnitudes; sigma tells whether points 1 and 2 lie on the same side of
    // point 0 in depth.
    const double sigma =
        (r01s + r02s - r12s) * scale_factor * scale_factor >= d01s + d02s - d12s ? 1.0 : -1.0;
    // The focal depth outlives this frame and feeds both reconstructions, so a scale that came
    // out of a bad frame as NaN must not replace it.
    if (centering && finite(scale_factor) && scale_factor > 0.0) s.internal_focal_depth = OVX_POSE_FOCAL_DEPTH * scale_factor;
    const double depth = s.internal_focal_depth;
    const double sf = scale_factor;
    return {vec3{blobs[0].x / sf, blobs[0].y / sf, depth / sf},
            vec3{blobs[1].x / sf, blobs[1].y / sf, (depth + k * h1) / sf},
            vec3{blobs[2].x / sf, blobs[2].y / sf, (depth + k * sigma * h2) / sf}};
}

} // namespace ovx::pose
