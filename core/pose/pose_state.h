// The process's single pose model: geometry from ovx_int_pose_init, the references taken on
// centering frames and the focal depth. Private to the pose module.
#pragma once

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
    double internal_focal_depth = 1000.0;
};

model_state& state();

// make_base with the degeneracy test the pose code needs: besides non-finite rows, vectors that
// are collinear to within rounding are rejected, since their normalised remainder is noise.
bool checked_base(const vec3& vec1, const vec3& vec2, mat3& base);

// How far a reference or pose computation got: nothing written, only the centre (or the
// translation) written, or all of it.
enum class step_reached { no_base, centre_only, complete };

// The reference of the default rotation from camera-space points (see ovx_int_center).
step_reached take_reference(const std::array<vec3, 3>& pts, const vec3& cntr_base, vec3& center,
                            mat3& tr);

// Rotation (radians) and translation against a reference (see ovx_int_get_pose).
step_reached pose_against(const std::array<vec3, 3>& pts, const vec3& cntr_base, const vec3& center,
                          const mat3& tr, vec3& angles, vec3& trans);

} // namespace ovx::pose
