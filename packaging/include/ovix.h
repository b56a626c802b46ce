/* ovix.h: head poses for applications, from the ovix head tracker.
 *
 * Link with -lovix (pkg-config --cflags --libs ovix). ovx_init() starts tracking for the
 * calling process with a profile of the user's configuration (~/.config/ovix/ovix1.conf; NULL
 * means "Default"); then poll ovx_get_pose() or ovx_get_pose_full() as often as you like (a new
 * pose has a higher counter) and steer tracking with ovx_suspend(), ovx_wakeup() and
 * ovx_recenter(). ovx_shutdown() ends it. Call the library from one thread at a time.
 *
 * Angles are in degrees, translations in the unit of the user's head model (millimetres with
 * the standard models). Functions answering int give 0 on success and -1 on failure.
 * ovx_get_reason() tells why tracking failed in words fit for the user; the log files
 * ovix00.log .. ovix15.log in $XDG_RUNTIME_DIR/ovix (else /tmp/ovix-<uid>), one per process,
 * hold the details, ovx_get_log_file() names the tracking server's. */
#ifndef OVIX_H
#define OVIX_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* pose_t (the whole pose record, 100 bytes: its axes and units are described there) and
 * ovx_state_type. Windows games under Wine get the pose through ovix's TrackIR and FreeTrack
 * DLLs, each in its own protocol's axes: see the guide. */
#include <ovix/pose.h>
#include <ovix/tracking_state.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts tracking: 0, or -1 with the reason in ovx_get_reason() (too few file descriptors,
 * no server found, ...). Called again while tracking runs, it answers 0 and tracking goes on as
 * it was started (with its profile). Called again after tracking failed (ERROR: the tracking
 * server ended, or it reported a failure), it ends the failed session and starts a new tracking
 * server, so calling ovx_init() is how an application recovers; a new session starts without a
 * reason.
 *
 * A session belongs to the process that started it. A child made by fork() has none: its
 * ovx_shutdown() and the steering calls answer -1 and leave the parent's tracking alone,
 * ovx_get_tracking_state() answers STOPPED, and its own ovx_init() starts a session of its own
 * beside the parent's. */
int ovx_init(const char* cust_section);
/* 0, or -1 when this process has no session. Waits a bounded time for the server to end. */
int ovx_shutdown(void);
int ovx_suspend(void);
int ovx_wakeup(void);
void ovx_recenter(void);
/* 0 with the outputs filled; -1, outputs untouched, before ovx_init() or when tracking failed. */
int ovx_get_pose(float* heading, float* pitch, float* roll, float* tx, float* ty, float* tz,
                 uint32_t* counter);
int ovx_get_pose_full(pose_t* pose);
ovx_state_type ovx_get_tracking_state(void);
/* Whether the pose holds still because the tracker is not sure of what it sees (a face
 * tracker's face partly out of the picture, covered, turned too far, ...): 1 while the pose
 * holds the last trusted one, 0 while it follows the head, -1 before ovx_init() or when
 * tracking failed. Holding is no failure: the state stays RUNNING and ovx_get_pose() goes on
 * answering the held pose (its counter unchanged) until the tracker has seen the head well for
 * a few frames, when the pose moves to where the head is. The pose record's held byte says the
 * same, its confidence byte how sure the tracker was of the latest frame (0..100). */
int ovx_is_holding(void);
/* Why tracking failed to start, stopped, or gives no frames ("no TrackIR on USB", ...): 0 with
 * the text in text (cut to size bytes, always terminated), -1 with text empty when there is
 * nothing to say. A tracking server that ended unasked (killed, crashed) is said so, with how it
 * ended and its log file. The text stays readable after ovx_shutdown() until the next ovx_init(). */
int ovx_get_reason(char* text, size_t size);
/* The tracking server's log file: 0 with its path, -1 when it is not known. */
int ovx_get_log_file(char* path, size_t size);
void ovx_log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* ovx_init()'s first step, for programs that serve the shared record themselves (standalone
 * false) instead of starting the tracking server: the shared file's path, or NULL. */
const char* ovx_int_init_helper(const char* cust_section, bool standalone);

#ifdef __cplusplus
}
#endif

#endif
