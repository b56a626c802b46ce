// Reconstruction of the three model points in camera space from three sorted blobs.
#pragma once

#include "core/capture/cal.h"
#include "core/pose/pose_state.h"

namespace ovx::pose {

using point_triple = std::array<vec3, 3>;

// Perspective three-point solution by Newton iteration on the distance of the anchor point.
// Non-finite points come out when the blobs do not fit the model.
point_triple reconstruct_iterative(const model_state& s, const blob_type* blobs);

// Scaled orthographic approximation; on a centering frame it re-takes the focal depth.
point_triple reconstruct_legacy(model_state& s, const blob_type* blobs, bool centering);

} // namespace ovx::pose
