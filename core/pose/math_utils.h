/* Fixed-size linear algebra of the pose computations, the Euler convention of the whole system,
 * finiteness tests, the per-axis non-linear filter and a quadratic Bezier curve.
 *
 * Vectors are three doubles (x, y, z); matrices are 3 x 3 doubles stored by rows. Angles given to
 * and taken from the Euler conversions are in radians. Nothing here allocates or keeps state. */
#ifndef OVIX_CORE_POSE_MATH_UTILS_H
#define OVIX_CORE_POSE_MATH_UTILS_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

typedef double ovx_vector[3];
typedef double ovx_matrix[3][3];

/* Quadratic Bezier curve x(t) = ax t^2 + bx t + cx, y(t) = ay t^2 + by t + cy, t in [0, 1]. */
typedef struct {
    double p0_x, p0_y, p1_x, p1_y, p2_x, p2_y;
    double ax, bx, cx, ay, by, cy;
} bez_def;

/* res = pt1 - pt2, the vector from pt2 to pt1. */
OVX_API void ovx_int_make_vec(const ovx_vector pt1, const ovx_vector pt2, ovx_vector res);
OVX_API void ovx_int_add_vecs(const ovx_vector vec1, const ovx_vector vec2, ovx_vector res);
OVX_API void ovx_int_mul_vec(const ovx_vector vec, double c, ovx_vector res);
OVX_API double ovx_int_dot_product(const ovx_vector vec1, const ovx_vector vec2);
/* res must not alias an input. */
OVX_API void ovx_int_cross_product(const ovx_vector vec1, const ovx_vector vec2, ovx_vector res);
OVX_API double ovx_int_vec_size(const ovx_vector vec);
/* Divides by the length in place; a zero vector becomes non-finite. */
OVX_API void ovx_int_normalize_vec(ovx_vector vec);
OVX_API double ovx_int_sqr(double f);

OVX_API void ovx_int_assign_matrix(const ovx_matrix src, ovx_matrix tgt);
/* trans must not alias matrix. */
OVX_API void ovx_int_transpose(const ovx_matrix matrix, ovx_matrix trans);
OVX_API void ovx_int_transpose_in_place(ovx_matrix matrix);
/* res = m1 * m2; m2 may be res, m1 must not be. */
OVX_API void ovx_int_mul_matrix(const ovx_matrix m1, const ovx_matrix m2, ovx_matrix res);
/* res must not alias vec. */
OVX_API void ovx_int_matrix_times_vec(const ovx_matrix m, const ovx_vector vec, ovx_vector res);
/* out must not alias in. A singular input gives non-finite elements (see
 * ovx_int_is_matrix_finite); no determinant test is made. */
OVX_API void ovx_int_invert_matrix(const ovx_matrix in, ovx_matrix out);
/* Gram-Schmidt: rows are vec1 normalised, the part of vec2 orthogonal to it normalised, and
 * their cross product. Degenerate inputs give non-finite rows. */
OVX_API void ovx_int_make_base(const ovx_vector vec1, const ovx_vector vec2, ovx_matrix res);
/* R = Rx(pitch) * Ry(yaw) * Rz(roll). */
OVX_API void ovx_int_euler_to_matrix(double pitch, double yaw, double roll, ovx_matrix matrix);
OVX_API void ovx_int_matrix_to_euler(const ovx_matrix matrix, double* pitch, double* yaw,
                                     double* roll);

OVX_API bool ovx_int_is_finite(double f);
OVX_API bool ovx_int_is_vector_finite(const ovx_vector vec);
OVX_API bool ovx_int_is_matrix_finite(const ovx_matrix matrix);
/* Limits to [-180, 180]; NaN passes through. */
OVX_API double clamp_angle(double angle);
/* Damps small changes of x against the previous output y_minus_1, passes large ones. */
OVX_API float ovx_int_nonlinfilt(float x, float y_minus_1, float filterfactor);
OVX_API bool ovx_int_make_bez(double deadzone, double k, bez_def* b);
OVX_API double ovx_int_bezier(double x, bez_def* b);

/* Debug printers to standard output. */
OVX_API void ovx_int_print_vec(const ovx_vector vec, const char* name);
OVX_API void ovx_int_print_matrix(const ovx_matrix matrix, const char* name);

OVX_EXTERN_C_END

#endif
