// One frame's pose: reconstruct the three points, express them against the reference, write
// degrees and model units into the pose record.
#include <cassert>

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

} // namespace
} // namespace ovx::pose

// The reconstruction and the rotation method are chosen independently, so all four pairings can
// occur. Points that came out as NaN are refused by checked_base in either method.
extern "C" bool ovx_int_pose_process_blobs(bloblist_type blobs, pose_t* pose, bool centering) {
    namespace p = ovx::pose;
    assert(pose != nullptr && "pose: null pose record");
    if (blobs.num_blobs < 3 || blobs.blobs == nullptr) return false;
    p::model_state& s = p::state();
    const p::point_triple pts = ovx_int_use_alter() ? p::reconstruct_legacy(s, blobs.blobs, centering)
                                                    : p::reconstruct_iterative(s, blobs.blobs);
    p::vec3 angles{};
    p::vec3 trans{};
    const bool ok = ovx_int_use_oldrot() ? p::by_legacy_rotation(s, pts, centering, angles, trans)
                                         : p::by_reference_transform(s, pts, centering, angles, trans);
    if (!ok) return false;
    angles = p::scale(angles, p::rad_to_deg);
    // The record is written only past this test, so a failed frame leaves the previous pose whole.
    if (!p::finite(angles) || !p::finite(trans)) return false;
    pose->pitch = static_cast<float>(angles[0]);
    pose->yaw = static_cast<float>(angles[1]);
    pose->roll = static_cast<float>(angles[2]);
    pose->tx = static_cast<float>(trans[0]);
    pose->ty = static_cast<float>(trans[1]);
    pose->tz = static_cast<float>(trans[2]);
    return true;
}
