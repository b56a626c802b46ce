/* The camera's placement found from slow turns of the head about the screen's vertical.
 *
 * The relative rotation between two poses of a pure turn is a rotation about the turn's axis,
 * whatever the reference: its angle-axis form gives the screen's vertical in camera
 * coordinates, from which the camera's pitch and roll follow. The axis is fitted over many
 * pairs of poses, robustly: a nod or a tilt of the head during the turns gives pairs whose axes
 * stray, and those are left out. The camera's yaw cannot be seen in a turn (a camera turned
 * about the vertical sees the same axis): it is where the user looks when recentring, and the
 * fit keeps the configured one. */
#ifndef OVIX_CORE_POSE_CAMERA_FIT_H
#define OVIX_CORE_POSE_CAMERA_FIT_H

#include <stdbool.h>
#include <stddef.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

/* Smallest span of the turn, in degrees between its two farthest poses, that fixes the axis. */
#define OVX_CAMERA_FIT_MIN_TURN 20.0
/* Largest median angle between a pair's axis and the fitted one, in degrees: beyond it the
 * head did not turn about one axis. */
#define OVX_CAMERA_FIT_MAX_SPREAD 8.0

typedef enum {
    OVX_CAMERA_FIT_OK = 0,
    OVX_CAMERA_FIT_TOO_FEW_POSES = 1, /* fewer poses than the fit needs */
    OVX_CAMERA_FIT_TOO_LITTLE_TURN = 2, /* the poses span less than OVX_CAMERA_FIT_MIN_TURN */
    OVX_CAMERA_FIT_SCATTERED = 3  /* the pairs' axes disagree more than OVX_CAMERA_FIT_MAX_SPREAD */
} ovx_camera_fit_result;

typedef struct {
    double pitch;  /* degrees: the Camera-pitch the turns show */
    double roll;   /* degrees: the Camera-roll */
    double turn;   /* degrees: the span of the turns */
    double spread; /* degrees: median angle of the kept pairs' axes from the fitted one */
    unsigned pairs; /* pairs of poses the fit kept */
} ovx_camera_fit;

/* angles: n poses of three degrees each (pitch, yaw, roll, as pose_t's raw values give them,
 * relative to any one reference) while the head turned about the screen's vertical. They were
 * taken with the placement (pitch, yaw, roll, degrees) configured then, and behind when the
 * camera sits behind the user (Camera-orientation 8): both are undone before the fit. The fit
 * is written to out (pitch and roll only when the answer is OVX_CAMERA_FIT_OK). */
OVX_API ovx_camera_fit_result ovx_int_fit_camera_placement(const double* angles, size_t n,
                                                           double pitch, double yaw, double roll,
                                                           bool behind, ovx_camera_fit* out);

OVX_EXTERN_C_END

#endif
