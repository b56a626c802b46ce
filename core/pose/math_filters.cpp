// Finiteness tests, angle clamping, the per-axis non-linear filter and the Bezier curve.
#include <cfloat>
#include <cmath>

#include "core/pose/math_utils.h"
#include "core/pose/vec3.h"

namespace p = ovx::pose;

extern "C" {

bool ovx_int_is_finite(double f) { return p::finite(f); }

bool ovx_int_is_vector_finite(const ovx_vector vec) { return p::finite(p::load(vec)); }

bool ovx_int_is_matrix_finite(const ovx_matrix matrix) { return p::finite(p::load(matrix)); }

double clamp_angle(double angle) {
    if (angle < -180.0) return -180.0;
    if (angle > 180.0) return 180.0;
    return angle;
}

float ovx_int_nonlinfilt(float x, float y_minus_1, float filterfactor) {
    if (!p::finite(x)) return y_minus_1;
    const double prev = y_minus_1;
    const double d = static_cast<double>(x) - prev;
    const double a = std::fabs(d);
    const double result = prev + d * a / (a + static_cast<double>(filterfactor));
    // Finite in double is not enough: a result beyond the float range would round to infinity.
    if (std::fabs(result) <= FLT_MAX) return static_cast<float>(result);
    return p::finite(y_minus_1) ? y_minus_1 : 0.0f;
}

bool ovx_int_make_bez(double deadzone, double k, bez_def* b) {
    b->p0_x = deadzone;
    b->p0_y = 0.0;
    b->p1_x = k;
    b->p1_y = 1.0 - k;
    b->p2_x = 1.0;
    b->p2_y = 1.0;
    b->ax = deadzone - 2.0 * k + 1.0;
    b->bx = 2.0 * (k - deadzone);
    b->cx = deadzone;
    b->ay = 2.0 * k - 1.0;
    b->by = 2.0 * (1.0 - k);
    b->cy = 0.0;
    return true;
}

double ovx_int_bezier(double x, bez_def* b) {
    if (b->p0_x > x) return 0.0;
    double t;
    // With the middle control point halfway along x, x(t) is linear and the quadratic formula
    // would divide by zero.
    if (std::fabs(b->ax) < 1e-12) {
        t = (x - b->cx) / b->bx;
    } else {
        t = (std::sqrt(b->bx * b->bx - 4.0 * b->ax * (b->cx - x)) - b->bx) / (2.0 * b->ax);
    }
    return b->ay * t * t + b->by * t + b->cy;
}

} // extern "C"
