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
#include "ovix/pose.h"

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
/* A face report whose confidence is below this makes the pose hold (see ovx_int_update_pose). */
#define OVX_MIN_FACE_CONFIDENCE 0.5f

/* Tracking thread only. 0 when a new raw pose was stored, 1 when the frame gave none (its blob
 * positions and resolution are stored all the same). Orientation correction is applied to the
 * frame's blobs in place.
 * A frame with a face report is trusted only with a confidence of OVX_MIN_FACE_CONFIDENCE or
 * more and a pose: otherwise no pose is computed from it and the stored one holds, marked held.
 * After a hold, and after a pose that jumps further than a head moves between two frames, the
 * stored pose moves once a few consecutive trusted frames agree, straight to the latest of
 * them. A recentre waits for a frame that moves the pose. Frames without a report are trusted
 * and never held, as before. The stored confidence is the report's (0..100), 100 without one. */
OVX_API int ovx_int_update_pose(frame_type* frame);
/* The same for a frame of the camera whose driver filled ccb: its blobs are scaled from the
 * camera's focal length (its field of view across its blob coordinate space, the device's
 * Field-of-view setting taking precedence over the driver's figure) to the pose code's focal
 * depth before the pose is computed. The stored blob positions stay in the camera's units.
 * ovx_int_update_pose knows no camera: only a Field-of-view setting scales its blobs, taken
 * across the frame's width. */
OVX_API int ovx_int_update_camera_pose(const camera_control_block* ccb, frame_type* frame);
/* Factor that brings blob coordinates of a lens seeing fov_deg degrees across a coordinate
 * space width units wide to the pose code's focal depth; 1 when either is unknown (0). */
OVX_API double ovx_int_blob_scale(double fov_deg, unsigned width);
/* Copies the current pose; the caller's status byte is kept. Always 0. */
OVX_API int ovx_int_tracking_get_pose(pose_t* pose);
/* When the frame of the current raw pose was captured: seconds on CLOCK_MONOTONIC (the
 * frame's own time, or when the pipeline received it if the driver gave none); 0 before any.
 * A host that copies the pose on the tracking thread (in its frame callback) gets the pair. */
OVX_API double ovx_int_tracking_pose_time(void);
/* Auto-centre-rate of the profile in use, degrees per second (0: off): the centre moves
 * towards where the head rests, only while it is still, near the centre and trusted (rule in
 * core/tracking/auto_centre.h). A host calls it whenever it loads a profile. */
OVX_API void ovx_int_set_auto_centre_rate(float degrees_per_second);
/* Reads Global Camera-pitch, Camera-yaw and Camera-roll (degrees; a missing key is 0): from the
 * next frame on the head's rotation and translation are given in the screen's axes instead of
 * the camera's (core/pose/camera_frame.h). ovx_int_init_tracking reads them; a host that
 * re-reads the preferences calls it again. */
OVX_API void ovx_int_read_camera_placement(void);
/* The next computed pose becomes the reference. Always 0. */
OVX_API int ovx_int_recenter_tracking(void);
/* Response curves and filters of axes applied to the raw values of pose: the output into
 * pose, the curves without filtering into unfiltered. False when a value was not finite.
 * Keeps the filter memories of the process: one host thread calls it. The filters are timed
 * by ovx_int_tracking_pose_time (the pose's frame); _at takes that time from the caller. */
OVX_API bool ovx_int_postprocess_axes(ovx_axes_t axes, pose_t* pose, pose_t* unfiltered);
/* Forgets the filter memories of ovx_int_postprocess_axes: the next pose starts them afresh. */
OVX_API void ovx_int_reset_filters(void);
OVX_API bool ovx_int_postprocess_axes_at(ovx_axes_t axes, pose_t* pose, pose_t* unfiltered,
                                         double frame_time);

OVX_EXTERN_C_END

#endif
