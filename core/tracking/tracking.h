/* The per-frame tracking pipeline: blobs of a frame in, the process's current raw pose out.
 * The tracking thread stores each new pose under a lock; a host copies it with
 * ovx_int_tracking_get_pose and turns the raw values into output with
 * ovx_int_postprocess_axes. */
#ifndef OVIX_CORE_TRACKING_TRACKING_H
#define OVIX_CORE_TRACKING_TRACKING_H

#include <stdbool.h>

#include "common/export.h"
#include "core/axes/axis.h"
#include "core/capture/cal.h"
#include "core/tracking/pose_record.h"

OVX_EXTERN_C_BEGIN

/* Bits of the camera orientation preference. */
typedef enum {
    ORIENT_NOP = 0,
    ORIENT_FLIP_X = 1,
    ORIENT_FLIP_Y = 2,
    ORIENT_XCHG_XY = 4,
    ORIENT_FROM_BEHIND = 8
} ORIENTATION;

OVX_API bool ovx_int_init_tracking(void);
/* Sets the model up again when the preferences announced a change; false when that failed
 * (the previous model stays in use). */
OVX_API bool ovx_int_check_pose(void);
/* Tracking thread only. 0 when a new raw pose was stored, 1 when the frame gave none (its blob
 * positions and resolution are stored all the same). Orientation correction is applied to the
 * frame's blobs in place. */
OVX_API int ovx_int_update_pose(frame_type* frame);
/* Copies the current pose; the caller's status byte is kept. Always 0. */
OVX_API int ovx_int_tracking_get_pose(pose_t* pose);
/* The next computed pose becomes the reference. Always 0. */
OVX_API int ovx_int_recenter_tracking(void);
/* Response curves and filters of axes applied to the raw values of pose: the output into
 * pose, the curves without filtering into unfiltered. False when a value was not finite.
 * Keeps the filter memories of the process: one host thread calls it. */
OVX_API bool ovx_int_postprocess_axes(ovx_axes_t axes, pose_t* pose, pose_t* unfiltered);

OVX_EXTERN_C_END

#endif
