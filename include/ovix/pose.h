/* pose_t: the 100-byte pose record. The tracking server publishes it to its client through the
 * shared record (ovix/comm.h), the client library hands it to applications (ovix.h), outputs
 * pass it on. Its byte layout is a format between processes and must never change.
 *
 * Axes, from the user's point of view, facing the camera and screen: yaw is positive turning
 * the head to the left, pitch positive looking up, roll positive tilting the head to the left;
 * tx is positive moving to the right, ty moving up, tz moving back, away from the screen. All
 * are relative to the centre taken when tracking started or was last recentred. */
#ifndef OVIX_POSE_H
#define OVIX_POSE_H

#include <stddef.h>
#include <stdint.h>

typedef struct {
    float pitch; /* degrees, after the profile's response curves and smoothing */
    float yaw;
    float roll;
    float tx; /* the head model's unit (millimetres with the standard models) */
    float ty;
    float tz;
    uint32_t counter; /* raw poses computed so far; a new pose has a higher value */
    uint8_t status;   /* owned by the host */
    /* 1 while the tracker is not sure of what it sees and the pose holds the last trusted one
     * (the tracking state stays RUNNING meanwhile); 0 while it follows the head. */
    uint8_t held;
    uint8_t confidence; /* the tracker's confidence in this frame, 0..100 */
    /* The recentres the host has carried out (whoever asked: the client, `ovix recenter`),
     * counting on from 255 to 0. A client sees the centre move by its change. */
    uint8_t recentres;
    uint32_t resolution_x; /* of the camera */
    uint32_t resolution_y;
    /* The pose before the curves: against the centre (a recentre's, moved by auto-centre), in
     * the screen's axes when the camera's placement is set. */
    float raw_pitch;
    float raw_yaw;
    float raw_roll;
    float raw_tx;
    float raw_ty;
    float raw_tz;
    float points_x[3]; /* the tracked points in the image, pixels from its centre */
    float points_y[3];
    float points_s[3]; /* their sizes */
} pose_t;

#ifdef __cplusplus
#define OVX_STATIC_ASSERT static_assert
#else
#define OVX_STATIC_ASSERT _Static_assert
#endif
OVX_STATIC_ASSERT(sizeof(pose_t) == 100, "pose_t is 100 bytes");
OVX_STATIC_ASSERT(offsetof(pose_t, counter) == 24, "pose_t.counter");
OVX_STATIC_ASSERT(offsetof(pose_t, status) == 28, "pose_t.status");
OVX_STATIC_ASSERT(offsetof(pose_t, held) == 29, "pose_t.held");
OVX_STATIC_ASSERT(offsetof(pose_t, confidence) == 30, "pose_t.confidence");
OVX_STATIC_ASSERT(offsetof(pose_t, recentres) == 31, "pose_t.recentres");
OVX_STATIC_ASSERT(offsetof(pose_t, resolution_x) == 32, "pose_t.resolution_x");
OVX_STATIC_ASSERT(offsetof(pose_t, raw_pitch) == 40, "pose_t.raw_pitch");
OVX_STATIC_ASSERT(offsetof(pose_t, raw_tz) == 60, "pose_t.raw_tz");
OVX_STATIC_ASSERT(offsetof(pose_t, points_x) == 64, "pose_t.points_x");
OVX_STATIC_ASSERT(offsetof(pose_t, points_y) == 76, "pose_t.points_y");
OVX_STATIC_ASSERT(offsetof(pose_t, points_s) == 88, "pose_t.points_s");

#endif
