/* Entry points through which a tracking host drives the core: load the preferences, set up
 * tracking and start the tracking thread; then suspend, wake up, recentre, query and shut
 * down. The axis settings and ovx_int_postprocess_axes are used directly besides these. */
#ifndef OVIX_CORE_ENTRY_OVLIB_INT_H
#define OVIX_CORE_ENTRY_OVLIB_INT_H

#include "common/export.h"
#include "core/capture/cal.h"
#include "ovix/pose.h"

OVX_EXTERN_C_BEGIN

/* Called on the tracking thread for every frame, after the pose update of that frame. The
 * frame and its blobs are valid only during the call. It must not call ovx_int_shutdown. */
typedef void (*ovx_new_frame_callback_t)(frame_type* frame, void* param);

/* 0 once the tracking thread is started (the device comes up later: watch the state); -1 when
 * the preferences or the tracking set-up failed, or a run is already going. */
OVX_API int ovx_int_init(void);
/* Ends the run and waits for the tracking thread; the result of the capture layer's shutdown
 * (-1 when no driver was loaded). */
OVX_API int ovx_int_shutdown(void);
OVX_API int ovx_int_suspend(void);
OVX_API int ovx_int_wakeup(void);
OVX_API void ovx_int_recenter(void);
OVX_API void ovx_int_register_cbk(ovx_new_frame_callback_t new_frame_cbk, void* param1,
                                  ovx_status_update_callback_t status_change_cbk, void* param2);
OVX_API int ovx_int_get_camera_update(pose_t* pose);
OVX_API ovx_state_type ovx_int_get_tracking_state(void);

OVX_EXTERN_C_END

#endif
