#include "core/axes/spline.h"

#include <cmath>

namespace {

spline_pts curve_points(float dead_zone, float curvature)
{
    spline_pts p{};
    p.x0 = dead_zone;
    p.y0 = 0.0f;
    // The middle control point slides along the line from (d, 0) to (1, 1): k = 0.5 keeps the
    // curve straight, a smaller k softens the centre, a larger one sharpens it.
    p.x1 = dead_zone + (1.0f - dead_zone) * (1.0f - curvature);
    p.y1 = curvature;
    p.x2 = 1.0f;
    p.y2 = 1.0f;
    return p;
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API int ovx_int_curve2pts(const splines_def* curve, splines* pts)
{
    pts->left = curve_points(curve->dead_zone, curve->l_curvature);
    pts->right = curve_points(curve->dead_zone, curve->r_curvature);
    return 0;
}

OVX_API float ovx_int_spline_point(const splines* splns, float x)
{
    const spline_pts* c = &splns->right;
    double sign = 1.0;
    double xd = x;
    if (x < 0.0f) {
        c = &splns->left;
        sign = -1.0;
        xd = -xd;
    }
    if (xd < c->x0) {
        return 0.0f; // inside the dead zone
    }
    const double g = static_cast<double>(c->x0) - 2.0 * c->x1 + c->x2;
    if (std::fabs(g) < 0.001) {
        // Collinear control points: solving the quadratic for t would divide by ~0.
        return static_cast<float>(sign * (xd - c->x0) * (c->y2 - c->y0) / (c->x2 - c->x0));
    }
    // Invert x(t) = (1-t)^2 x0 + 2t(1-t) x1 + t^2 x2 for t, then evaluate y(t).
    const double x1 = c->x1;
    const double t = (c->x0 - x1 + std::sqrt(xd * g - static_cast<double>(c->x0) * c->x2 + x1 * x1)) / g;
    const double u = 1.0 - t;
    return static_cast<float>(sign * (u * u * c->y0 + 2.0 * t * u * c->y1 + t * t * c->y2));
}

OVX_EXTERN_C_END
