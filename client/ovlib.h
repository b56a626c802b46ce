/* libovix: the client library through which applications receive head poses.
 *
 * ovx_init() starts a tracking server for the calling process; from then on the application
 * polls ovx_get_pose() or ovx_get_pose_full() (a new pose has a higher counter) and steers
 * tracking with ovx_suspend(), ovx_wakeup() and ovx_recenter(). ovx_shutdown() stops the
 * server. The library is meant to be called from one thread at a time.
 *
 * No call waits for the server: when the server holds the shared record's lock for longer than
 * about 2 ms (it is stopped or starved), the pose calls and ovx_get_tracking_state answer from
 * the last copy of the record they could take (the previous pose, its counter unchanged; before
 * any copy, the zero pose of a server still preparing), and a command answers as usual and is
 * delivered by the library's own thread as soon as the lock is free (for about two seconds,
 * then at the next call that gets the lock). ovx_shutdown then ends the server by signal. */
#ifndef OVIX_CLIENT_OVLIB_H
#define OVIX_CLIENT_OVLIB_H

#include <stddef.h>
#include <stdint.h>

#include "common/export.h"
#include "ovix/pose.h"
#include "ovix/tracking_state.h"

OVX_EXTERN_C_BEGIN

/* cust_section names the profile of axis settings; null means "Default". 0, or -1 with a
 * reason. Again while tracking runs: 0, unchanged; again after tracking failed: the failed
 * session is ended and a new server started. A session belongs to the process that started it:
 * in a child made by fork() the calls act on the child's own (at first none). */
OVX_API int ovx_init(const char* cust_section);
/* 0, or -1 when this process has no session. Waits a bounded time for the server to end. */
OVX_API int ovx_shutdown(void);
OVX_API int ovx_suspend(void);
OVX_API int ovx_wakeup(void);
OVX_API void ovx_recenter(void);
/* 0 with the outputs filled; -1, outputs untouched, when not initialised or tracking failed. */
OVX_API int ovx_get_pose(float* heading, float* pitch, float* roll, float* tx, float* ty, float* tz,
                         uint32_t* counter);
OVX_API int ovx_get_pose_full(pose_t* pose);
OVX_API ovx_state_type ovx_get_tracking_state(void);
/* 1 while the pose holds the last trusted one (the tracker is not sure of what it sees; the
 * state stays RUNNING), 0 while it follows the head, -1 when not initialised or tracking
 * failed. */
OVX_API int ovx_is_holding(void);
/* Why tracking failed to start, stopped, or gives no frames, in words for the user: 0 with the
 * text in text (cut to size bytes, terminated), -1 with text empty when there is nothing to
 * say. Kept after ovx_shutdown until the next ovx_init. */
OVX_API int ovx_get_reason(char* text, size_t size);
/* The tracking server's log file, the place to read more: 0 with the path, -1 when unknown. */
OVX_API int ovx_get_log_file(char* path, size_t size);
OVX_API void ovx_log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

OVX_EXTERN_C_END

#endif
