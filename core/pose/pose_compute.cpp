// One frame's pose: reconstruct the three points, express them against the reference, write
// degrees and model units into the pose record.
#include <cassert>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/utils/utils.h"
#include "core/pose/pose.h"
#include "core/pose/reconstruct.h"
#include "core/prefs/pref_global.h"

namespace ovx::pose {
namespace {

constexpr double rad_to_deg = 57.29577951308232;

// On a centering frame the reference is replaced before the same points are measured against it,
// so that frame yields the identity rotation and zero translation, up to rounding. The order of
// the two steps must stay.
bool by_reference_transform(model_state& s, const point_triple& pts, bool centering, vec3& angles,
                            vec3& trans) {
    if (centering && take_reference(pts, s.c_base, s.tr_center, s.tr_rot) != step_reached::complete) {
        ovx_int_log_message("Couldn't center in new pose!\n");
        return false;
    }
    if (pose_against(pts, s.c_base, s.tr_center, s.tr_rot, angles, trans) != step_reached::complete) {
        ovx_int_log_message("Couldn't determine the pose in new pose!\n");
        return false;
    }
    return true;
}

// Compares orthonormal bases instead of inverting a point matrix, so a head centre in the plane of
// the points is no obstacle here.
bool by_legacy_rotation(model_state& s, const point_triple& pts, bool centering, vec3& angles,
                        vec3& trans) {
    mat3 base;
    // Runs before the reference is touched: a degenerate triangle leaves center_base and
    // center_ref as they were.
    if (!checked_base(sub(pts[1], pts[0]), sub(pts[2], pts[0]), base)) return false;
    if (centering) s.center_base = base;
    // The base is orthonormal, so its transpose is its inverse and takes triangle coordinates back
    // to camera space.
    const mat3 base_t = transpose(base);
    const vec3 centre = add(pts[0], mul(base_t, s.model_ref));
    if (centering) s.center_ref = centre;
    trans = sub(centre, s.center_ref);
    matrix_to_euler(mul(base_t, s.center_base), angles[0], angles[1], angles[2]);
    return true;
}

using rotation_method = bool (*)(model_state&, const point_triple&, bool, vec3&, vec3&);

// The angle (radians) of the rotation between two poses' rotations.
double turn_from(const vec3& last, const vec3& angles) {
    const mat3 r = mul(transpose(euler_to_matrix(last[0], last[1], last[2])),
                       euler_to_matrix(angles[0], angles[1], angles[2]));
    return std::acos(std::clamp(0.5 * (r[0][0] + r[1][1] + r[2][2] - 1.0), -1.0, 1.0));
}

// Blobs the iteration fits on no nearer roots, or only roughly: the points of the pose nearest
// the last one among every exact fit on any roots, found the slow way (a camera looking down at
// a cap turned aside puts the side point turned away on its farther root). Three points may
// fit more than one pose; the head moves little from one frame to the next, so the fit next to
// where it was is the head's, but only when it is clearly the nearer: a head that comes back
// into view turned, or moved far between two frames, may be nearer to another fit than to its
// own, and a wrong pose is worse than none. False when none fits, or none clearly.
bool nearest_exact_fit(model_state& s, const blob_type* blobs, rotation_method rotate, point_triple& chosen) {
    constexpr side_roots every_pair[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    struct fit {
        point_triple pts;
        vec3 angles;
        double from_last;
    };
    std::array<fit, 4 * max_fits> found;
    int count = 0;
    std::array<point_triple, max_fits> fits;
    for (const side_roots roots : every_pair) {
        const int n = reconstruct_all(s, blobs, roots, fits);
        for (int i = 0; i < n; ++i) {
            vec3 angles{};
            vec3 trans{};
            // Measured against the reference as it stands, as the last pose was, so nothing of
            // the model is changed yet.
            if (!rotate(s, fits[i], false, angles, trans) || !finite(angles) || !finite(trans)) continue;
            found[count++] = {fits[i], angles, turn_from(s.last_angles, angles)};
        }
    }
    if (count == 0) return false;
    const fit* best = &found[0];
    for (int i = 1; i < count; ++i)
        if (found[i].from_last < best->from_last) best = &found[i];
    // Near where a side point's ray touches the sphere about the top point its two roots meet,
    // and the fits there (on one root pair or two) lie within a degree or two of each other:
    // taking the nearest of them is no wrong pose. A fit further than 5 degrees from the best is
    // another pose of the head, and must be half as far again from the last pose. (From 35
    // degrees above at 600 mm, a cap turned 10 degrees in one frame fits a pose 8.6 degrees
    // from the last as well as its own.)
    const double same_pose = 5.0 * std::numbers::pi / 180.0;
    constexpr double clearly_nearer = 1.5;
    for (int i = 0; i < count; ++i) {
        const fit& other = found[i];
        if (&other == best || turn_from(best->angles, other.angles) < same_pose) continue;
        if (other.from_last < clearly_nearer * best->from_last) return false;
    }
    chosen = best->pts;
    return true;
}

// Whether the iteration's points are an exact fit: it stops on no root (NaN), or, near the
// tangent of a side point's ray, stalls at its margin with the last pair's distance up to 2 %
// off the model's (a turn up to a degree off), which the slow search does better.
bool fits_exactly(const model_state& s, const point_triple& pts) {
    const bool cap = s.type == M_CAP;
    const vec3 side = cap ? sub(pts[1], pts[2]) : sub(pts[0], pts[2]);
    const double model_sq = cap ? s.d12_sq : s.d02_sq;
    // The iteration ends within 0.01 on the squared distance, the last step within a few more.
    constexpr double converged = 0.1;
    return std::fabs(dot(side, side) - model_sq) <= converged;
}

} // namespace
} // namespace ovx::pose

extern "C" bool ovx_int_pose_process_blobs(bloblist_type blobs, pose_t* pose, bool centering) {
    namespace p = ovx::pose;
    assert(pose != nullptr && "pose: null pose record");
    if (blobs.num_blobs < 3 || blobs.blobs == nullptr) return false;
    p::model_state& s = p::state();
    const bool legacy = ovx_int_use_alter();
    p::point_triple pts = legacy ? p::reconstruct_legacy(s, blobs.blobs, centering)
                                 : p::reconstruct_iterative(s, blobs.blobs);
    const p::rotation_method rotate = ovx_int_use_oldrot() ? p::by_legacy_rotation : p::by_reference_transform;
    if (!legacy && !p::fits_exactly(s, pts)) {
        // A stalled iteration's points are kept when nothing fits exactly; NaN points fail
        // below, saying so.
        p::point_triple exact;
        if (p::nearest_exact_fit(s, blobs.blobs, rotate, exact)) pts = exact;
    }
    p::vec3 angles{};
    p::vec3 trans{};
    if (!rotate(s, pts, centering, angles, trans)) return false;
    if (!p::finite(angles) || !p::finite(trans)) return false;
    s.last_angles = angles;
    angles = p::scale(angles, p::rad_to_deg);
    pose->pitch = static_cast<float>(angles[0]);
    pose->yaw = static_cast<float>(angles[1]);
    pose->roll = static_cast<float>(angles[2]);
    pose->tx = static_cast<float>(trans[0]);
    pose->ty = static_cast<float>(trans[1]);
    pose->tz = static_cast<float>(trans[2]);
    return true;
}
