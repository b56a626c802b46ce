// Exported vector and matrix operations: thin C wrappers over vec3.h.
#include "core/pose/math_utils.h"

#include <cstdio>

#include "core/pose/vec3.h"

namespace p = ovx::pose;

extern "C" {

// Both inputs are copied by load before store writes, so res is filled from the original values
// even when it is one of them.
void ovx_int_make_vec(const ovx_vector pt1, const ovx_vector pt2, ovx_vector res) {
    p::store(p::sub(p::load(pt1), p::load(pt2)), res);
}

void ovx_int_add_vecs(const ovx_vector vec1, const ovx_vector vec2, ovx_vector res) {
    p::store(p::add(p::load(vec1), p::load(vec2)), res);
}

void ovx_int_mul_vec(const ovx_vector vec, double c, ovx_vector res) {
    p::store(p::scale(p::load(vec), c), res);
}

double ovx_int_dot_product(const ovx_vector vec1, const ovx_vector vec2) {
    return p::dot(p::load(vec1), p::load(vec2));
}

// Operand order sets the sign: x cross y gives +z, y cross x gives -z.
void ovx_int_cross_product(const ovx_vector vec1, const ovx_vector vec2, ovx_vector res) {
    p::store(p::cross(p::load(vec1), p::load(vec2)), res);
}

double ovx_int_vec_size(const ovx_vector vec) { return p::length(p::load(vec)); }

// The length is taken once from the copied input, then divides each component: (3, 0, 4) becomes
// (0.6, 0, 0.8).
void ovx_int_normalize_vec(ovx_vector vec) { p::store(p::normalized(p::load(vec)), vec); }

double ovx_int_sqr(double f) { return f * f; }

void ovx_int_assign_matrix(const ovx_matrix src, ovx_matrix tgt) { p::store(p::load(src), tgt); }

void ovx_int_transpose(const ovx_matrix matrix, ovx_matrix trans) {
    p::store(p::transpose(p::load(matrix)), trans);
}

// The whole matrix is copied first, so no element is overwritten before its mirror has been read.
void ovx_int_transpose_in_place(ovx_matrix matrix) { p::store(p::transpose(p::load(matrix)), matrix); }

// Applied to a column vector by ovx_int_matrix_times_vec, the product acts as m2 first, then m1.
void ovx_int_mul_matrix(const ovx_matrix m1, const ovx_matrix m2, ovx_matrix res) {
    p::store(p::mul(p::load(m1), p::load(m2)), res);
}

void ovx_int_matrix_times_vec(const ovx_matrix m, const ovx_vector vec, ovx_vector res) {
    p::store(p::mul(p::load(m), p::load(vec)), res);
}

void ovx_int_invert_matrix(const ovx_matrix in, ovx_matrix out) { p::store(p::invert(p::load(in)), out); }

// The order matters: vec1 keeps its direction, vec2 only fixes the plane. (2, 0, 0) and (3, 4, 0)
// give the rows x, y, z.
void ovx_int_make_base(const ovx_vector vec1, const ovx_vector vec2, ovx_matrix res) {
    p::store(p::make_base(p::load(vec1), p::load(vec2)), res);
}

void ovx_int_euler_to_matrix(double pitch, double yaw, double roll, ovx_matrix matrix) {
    p::store(p::euler_to_matrix(pitch, yaw, roll), matrix);
}

// Where the cosine of yaw is at most 1e-5, pitch is reported as 0 and roll carries the combined
// turn: yaw 90 degrees, pitch 10, roll 20 comes back as roll 30. All three pointers are written,
// so none may be null.
void ovx_int_matrix_to_euler(const ovx_matrix matrix, double* pitch, double* yaw, double* roll) {
    p::matrix_to_euler(p::load(matrix), *pitch, *yaw, *roll);
}

void ovx_int_print_vec(const ovx_vector vec, const char* name) {
    printf("%s=[%f;%f;%f]\n", name, vec[0], vec[1], vec[2]);
}

void ovx_int_print_matrix(const ovx_matrix matrix, const char* name) {
    printf("%s=[\n", name);
    for (int r = 0; r < 3; ++r) printf("%15f,%15f,%15f\n", matrix[r][0], matrix[r][1], matrix[r][2]);
    printf("]\n");
}

} // extern "C"
