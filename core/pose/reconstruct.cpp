/*
 * Turns three image points into camera-space points by assuming one common scale, in pixels per
 * model unit. The scale comes from the image and model side lengths, the depth offsets from point
 * 0 follow from it, and dividing by it returns to model units.
 */
#include "core/pose/reconstruct.h"

#include <algorithm>

namespace ovx::pose {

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
