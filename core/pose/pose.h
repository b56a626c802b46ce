/* The head model, its reference frame, the ordering of a frame's blobs and the pose computed
 * from three blobs. One model per process; used on one thread at a time (the tracking thread,
 * and the set-up before it starts), so no lock is taken.
 *
 * Camera space: the camera at the origin looks along +z, x is sideways, y up. A blob at (x, y)
 * pixels from the image centre lies on the ray through (x, y, F), F being the focal depth
 * (OVX_POSE_FOCAL_DEPTH until the legacy reconstruction re-takes it on a centering frame). The
 * tracking pipeline scales each camera's blobs to that depth by the camera's own focal length,
 * so the computation and the stored models are the same for every lens. */
#ifndef OVIX_CORE_POSE_POSE_H
#define OVIX_CORE_POSE_POSE_H

#include <stdbool.h>

#include "common/export.h"
#include "core/capture/cal.h"
#include "core/pose/math_utils.h"
#include "core/prefs/pref_global.h"
#include "ovix/pose.h"

OVX_EXTERN_C_BEGIN

/* Focal depth in blob units that the pose computation works at. */
#define OVX_POSE_FOCAL_DEPTH 1000.0

/* Sets up the model from its points and makes the model's own frame the reference. Single
 * point and face models need no geometry and keep whatever a previous model left. False (with
 * a log message) for coincident or collinear reflectors. */
OVX_API bool ovx_int_pose_init(reflector_model_type rm);
/* True for the single-point and face models (one tracked point). */
OVX_API bool ovx_int_is_single_point(void);
OVX_API bool ovx_int_is_face(void);
/* Reorders the first num_blobs (at most 3) entries of bl.blobs in place so that blob i is the
 * image of model point i (for the three-point models), or the largest blob comes first. */
OVX_API void ovx_int_pose_sort_blobs(bloblist_type bl);

/* The head centre c seen from p0, in the orthonormal base of the triangle p0 p1 p2. */
OVX_API bool ovx_int_get_cbase(const ovx_vector p0, const ovx_vector p1, const ovx_vector p2,
                               const ovx_vector c, ovx_vector cbase);
/* Takes a reference from three camera-space points: the head centre (written even when the
 * transform cannot be inverted) and the inverse of the matrix of the points relative to it. */
OVX_API bool ovx_int_center(const ovx_vector rp0, const ovx_vector rp1, const ovx_vector rp2,
                            const ovx_vector cntr_base, ovx_vector center, ovx_matrix tr);
/* Rotation (radians: pitch, yaw, roll in angles[0..2]) and translation of the current points
 * against a reference taken by ovx_int_center. */
OVX_API bool ovx_int_get_pose(const ovx_vector rp0, const ovx_vector rp1, const ovx_vector rp2,
                              const ovx_vector cntr_base, const ovx_vector center,
                              const ovx_matrix tr, double angles[3], ovx_vector trans);

/* From 3 sorted blobs, writes pitch, yaw, roll (degrees) and tx, ty, tz (model units) into
 * pose, relative to the reference; centering makes this frame the new reference. False, with
 * pose untouched, when no finite pose results. */
OVX_API bool ovx_int_pose_process_blobs(bloblist_type blobs, pose_t* pose, bool centering);

OVX_EXTERN_C_END

#endif
