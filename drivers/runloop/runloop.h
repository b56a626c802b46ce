/* The run loop shared by every driver library: the four entry points the capture layer
 * resolves by name, and the five functions each driver module provides to it. */
#ifndef OVIX_DRIVERS_RUNLOOP_RUNLOOP_H
#define OVIX_DRIVERS_RUNLOOP_RUNLOOP_H

#include <stdbool.h>

#include "common/export.h"
#include "core/capture/cal.h"

OVX_EXTERN_C_BEGIN

/* Runs the device on the calling thread until a shutdown or an error: 0 after an orderly end
 * (a frame error included), -1 when the device cannot be initialised.
 *
 * The frame's bitmap is the hand-over of the camera's picture: it is null when a run starts,
 * so no driver draws a picture nobody asked for. A frame callback that wants the next frame's
 * picture sets frame->bitmap to a buffer of its own of width x height bytes (the frame's size,
 * which stays the same through a run) that lives until the run ends; the driver draws the
 * next frame into it, and the callback sees it there. Setting it back to null stops it. */
OVX_API int ovx_int_rl_run(camera_control_block* ccb, frame_callback_fun cbk);
/* All three only tell the loop that a request was stored in the capture layer; always 0. */
OVX_API int ovx_int_rl_shutdown(void);
OVX_API int ovx_int_rl_suspend(void);
OVX_API int ovx_int_rl_wakeup(void);

/* Provided by the driver module of the same library; they stay inside it. */

/* 0 when the device is open and ready; fills ccb->pixel_width and ccb->pixel_height. A failing
 * init releases whatever it opened itself: close is not called after it. */
int ovx_int_tracker_init(camera_control_block* ccb);
/* -1 ends the run. Sets *frame_acquired only when a new frame (size, at most 3 blobs) was
 * written into f; draws into f->bitmap only when it is non-null. */
int ovx_int_tracker_get_frame(camera_control_block* ccb, frame_type* f, bool* frame_acquired);
int ovx_int_tracker_pause(void);
int ovx_int_tracker_resume(void);
int ovx_int_tracker_close(void);

OVX_EXTERN_C_END

#endif
