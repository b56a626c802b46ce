/* Quadratic response curves: a dead zone and a left and a right curvature turned into two
 * Bezier curves, and the value of those curves on [-1, 1]. */
#ifndef OVIX_CORE_AXES_SPLINE_H
#define OVIX_CORE_AXES_SPLINE_H

#include "common/export.h"

OVX_EXTERN_C_BEGIN

typedef struct {
    float dead_zone;
    float l_curvature;
    float r_curvature;
} splines_def;

/* One quadratic Bezier curve through (x0, y0), (x1, y1), (x2, y2). */
typedef struct {
    float x0, y0;
    float x1, y1;
    float x2, y2;
} spline_pts;

typedef struct {
    spline_pts left;
    spline_pts right;
} splines;

/* Fills both curves of pts from curve; always answers 0. */
OVX_API int ovx_int_curve2pts(const splines_def* curve, splines* pts);
/* The curves' value at x in [-1, 1]: the left curve mirrored for negative x. */
OVX_API float ovx_int_spline_point(const splines* splns, float x);

OVX_EXTERN_C_END

#endif
