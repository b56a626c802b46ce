/* The client library loader: finds libovix at run time, opens it and resolves its functions by
 * name, so a program runs with or without the tracking suite installed. Every wrapper answers
 * -1 (zero poses, ERROR) while no library is loaded, so the program runs on without head
 * tracking. Meant to be called from one thread at a time, like the client library itself. */
#ifndef OVIX_XPLANE_OVIX_LOADER_H
#define OVIX_XPLANE_OVIX_LOADER_H

#include <stdint.h>

#include "core/capture/cal.h"
#include "ovix/pose.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the library (OVIX_LIBS first, then below the configured PREFIX, then the one of the
 * installation the plug-in belongs to: <top>/lib/ beside <top>/lib/xplane/) and answers what
 * its ovx_init(cust_section) answers; -1 when it cannot be loaded. */
int ovix_init(const char* cust_section);
/* Answers ovx_shutdown(), then unloads the library; -1 when nothing is loaded. */
int ovix_shutdown(void);
int ovix_suspend(void);
int ovix_wakeup(void);
/* -1 when nothing is loaded; otherwise 0, which says only that the request was passed on. */
int ovix_recenter(void);
/* Without a library every output is set to zero and the answer is -1. */
int ovix_get_pose(float* heading, float* pitch, float* roll, float* tx, float* ty, float* tz,
                  uint32_t* counter);
int ovix_get_pose_full(pose_t* pose);
/* ERROR while nothing is loaded. */
ovx_state_type ovix_get_tracking_state(void);
/* Appends one message to the loader's own log file (xplane-XXXXXX.log in $XDG_RUNTIME_DIR/ovix,
 * else /tmp/ovix-<uid>; standard error when neither can be had). */
void ovix_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
