/* A stand-in for libovix with scripted states and poses, for plug-in and loader tests. Besides
 * the client API it exports the fake_ovix_ functions below, which a test reaches by opening the
 * same file (dlopen of one file gives one instance, so the test and the plug-in share it). */
#ifndef OVIX_TESTING_FAKE_LIBOVIX_H
#define OVIX_TESTING_FAKE_LIBOVIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the start: not initialised, state STOPPED, zero pose, empty journal. */
void fake_ovix_reset(void);
/* The state ovx_get_tracking_state answers once ovx_init has succeeded (STOPPED before). */
void fake_ovix_set_state(int state);
void fake_ovix_set_init_result(int result);
/* The pose that ovx_get_pose answers from now on; each call counts up the pose counter. */
void fake_ovix_set_pose(float heading, float pitch, float roll, float tx, float ty, float tz);
/* Makes ovx_get_pose and ovx_get_pose_full fail (-1, outputs untouched) or succeed again. */
void fake_ovix_set_pose_fails(int fails);
/* The client calls made so far, as "init(<section>) suspend wakeup ...", pose reads excluded. */
const char* fake_ovix_journal(void);
void fake_ovix_clear_journal(void);
int fake_ovix_pose_reads(void);

#ifdef __cplusplus
}
#endif

#endif
