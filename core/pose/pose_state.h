// The process's single pose model: geometry from ovx_int_pose_init, the references taken on
// centering frames and the focal depth. Private to the pose module.
#pragma once

#include "core/pose/pose.h"
#include "core/pose/vec3.h"

namespace ovx::pose {

enum model_kind { M_CAP = 0, M_CLIP = 1, M_SINGLE = 2, M_FACE = 3 };

struct model_state {
    model_kind type = M_CAP;
    std::array<vec3, 3> model_point{}; // reflectors relative to the head centre
    mat3 model_base{};                 // rows: orthonormal base of the model triangle
    mat3 center_base{};                // legacy rotation's reference base
    vec3 model_ref{};                  // head centre from point 0, in model_base coordinates
    vec3 center_ref{};                 // legacy rotation's reference head centre
    vec3 c_base{};                     // head centre from point 0, in the triangle's base
    vec3 tr_center{};                  // reference head centre of the default rotation
    mat3 tr_rot{};                     // inverse of the reference points about tr_center
    // Distances between the model points (d_ij between points i and j) and their squares, taken
    // with the points so that the per-frame reconstructions do not take three roots each time.
    double d01 = 0.0, d02 = 0.0, d12 = 0.0;
    double d01_sq = 0.0, d02_sq = 0.0, d12_sq = 0.0;
    double internal_focal_depth = OVX_POSE_FOCAL_DEPTH;
    // The last pose computed (radians, against the reference then): where the head most likely
    // still is when a frame fits more than one pose.
    vec3 last_angles{};
};

model_state& state();

// Fills the distances of model_state from its model points.
void take_model_distances(model_state& s);

// make_base with the degeneracy test the pose code needs: besides non-finite rows, vectors that
// are collinear to within rounding are rejected, since their normalised remainder is noise.
// Inline, like pose_against: both run on every frame.
inline bool checked_base(const vec3& vec1, const vec3& vec2, mat3& base) {
    // Below this ratio of the remainder to vec2 the two directions agree to rounding error.
    constexpr double collinear_ratio = 1e-9;
    const double sq1 = dot(vec1, vec1);
    const double len2 = length(vec2);
    if (!(sq1 > 0.0) || !(len2 > 0.0)) return false;
    const vec3 row0 = scale(vec1, 1.0 / std::sqrt(sq1));
    // The remainder of vec2 is taken against vec1 itself rather than its unit vector, so it
    // need not wait for the root and the division that normalise vec1.
    const vec3 w = sub(vec2, scale(vec1, dot(vec1, vec2) / sq1));
    const double len_w = length(w);
    if (!(len_w > collinear_ratio * len2)) return false;
    const double inv_w = 1.0 / len_w;
    // The third row scales row0 x w instead of waiting for row1: the cross product is ready
    // before the root and the division it would otherwise follow.
    base = {row0, scale(w, inv_w), scale(cross(row0, w), inv_w)};
    return finite(base);
}

// How far a reference or pose computation got: nothing written, only the centre (or the
// translation) written, or all of it.
enum class step_reached { no_base, centre_only, complete };

// The reference of the default rotation from camera-space points (see ovx_int_center).
step_reached take_reference(const std::array<vec3, 3>& pts, const vec3& cntr_base, vec3& center,
                            mat3& tr);

// Rotation (radians) and translation against a reference (see ovx_int_get_pose).
inline step_reached pose_against(const std::array<vec3, 3>& pts, const vec3& cntr_base, const vec3& center,
                                 const mat3& tr, vec3& angles, vec3& trans) {
    mat3 base;
    if (!checked_base(sub(pts[1], pts[0]), sub(pts[2], pts[0]), base)) return step_reached::no_base;
    const vec3 current = add(pts[0], mul(transpose(base), cntr_base));
    trans = sub(current, center);
    const mat3 m = from_columns(sub(pts[0], current), sub(pts[1], current), sub(pts[2], current));
    const mat3 rot = mul(m, tr);
    if (!finite(rot)) return step_reached::centre_only;
    matrix_to_euler(rot, angles[0], angles[1], angles[2]);
    return step_reached::complete;
}

} // namespace ovx::pose
