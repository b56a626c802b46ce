// Inline fixed-size algebra behind the exported math functions, so the per-frame pose code gets
// the same arithmetic without calls through the library's symbol table.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace ovx::pose {

using vec3 = std::array<double, 3>;
using mat3 = std::array<vec3, 3>; // rows

inline vec3 load(const double v[3]) { return {v[0], v[1], v[2]}; }
inline mat3 load(const double m[3][3]) { return {load(m[0]), load(m[1]), load(m[2])}; }
inline void store(const vec3& v, double out[3]) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}
inline void store(const mat3& m, double out[3][3]) {
    for (int r = 0; r < 3; ++r) store(m[r], out[r]);
}

inline vec3 sub(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline vec3 add(const vec3& a, const vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline vec3 scale(const vec3& v, double c) { return {c * v[0], c * v[1], c * v[2]}; }
inline double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline vec3 cross(const vec3& a, const vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(const vec3& v) { return std::sqrt(dot(v, v)); }
inline vec3 normalized(const vec3& v) {
    const double len = length(v);
    return {v[0] / len, v[1] / len, v[2] / len};
}

inline mat3 transpose(const mat3& m) {
    return {{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
}
inline mat3 mul(const mat3& a, const mat3& b) {
    mat3 res{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) res[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    return res;
}
inline vec3 mul(const mat3& m, const vec3& v) { return {dot(m[0], v), dot(m[1], v), dot(m[2], v)}; }
inline mat3 from_columns(const vec3& c0, const vec3& c1, const vec3& c2) {
    return {{{c0[0], c1[0], c2[0]}, {c0[1], c1[1], c2[1]}, {c0[2], c1[2], c2[2]}}};
}

inline double determinant(const mat3& m) {
    return m[0][0] * m[1][1] * m[2][2] - m[0][2] * m[1][1] * m[2][0] + m[0][2] * m[1][0] * m[2][1] -
           m[2][2] * m[1][0] * m[0][1] + m[1][2] * m[2][0] * m[0][1] - m[1][2] * m[0][0] * m[2][1];
}

// Adjugate over the determinant; singular input gives non-finite elements.
inline mat3 invert(const mat3& m) {
    const double k = 1.0 / determinant(m);
    const mat3 adj_t{cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1])};
    mat3 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = adj_t[c][r] * k;
    return out;
}

// Gram-Schmidt on rows: vec1's direction, vec2's part orthogonal to it, their cross product.
inline mat3 make_base(const vec3& vec1, const vec3& vec2) {
    const vec3 row0 = normalized(vec1);
    const vec3 w = sub(vec2, scale(row0, dot(row0, vec2)));
    const vec3 row1 = normalized(w);
    return {row0, row1, cross(row0, row1)};
}

inline bool finite(double f) { return std::fabs(f) <= std::numeric_limits<double>::max(); }
inline bool finite(const vec3& v) { return finite(v[0]) && finite(v[1]) && finite(v[2]); }
inline bool finite(const mat3& m) { return finite(m[0]) && finite(m[1]) && finite(m[2]); }

inline mat3 euler_to_matrix(double pitch, double yaw, double roll) {
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double cr = std::cos(roll), sr = std::sin(roll);
    return {{{cr * cy, -sr * cy, sy},
             {sp * cr * sy + sr * cp, -sp * sr * sy + cr * cp, -sp * cy},
             {-cp * cr * sy + sr * sp, cp * sr * sy + cr * sp, cy * cp}}};
}

// atan2 for the Euler angles, several times cheaper than the library's on this path and within a
// few units in the last place of it (the truncation error of the polynomial is below 1e-16):
// the quotient of the smaller over the larger magnitude is brought to |z| <= tan(pi/8), by way of
// atan(n/m) = pi/4 + atan((n - m)/(n + m)) above it, so a polynomial of degree 9 in z^2 (a
// Chebyshev interpolant of (atan(z)/z - 1)/z^2) suffices and one division is all it takes.
// Zeros, infinities and NaNs go to the library, which knows their signed conventions.
inline double angle_atan2(double y, double x) {
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool steep = ay > ax;
    const double n = steep ? ax : ay;
    const double m = steep ? ay : ax;
    if (!(m > 0.0 && m <= std::numeric_limits<double>::max()) || !(n <= m))
        return std::atan2(y, x);
    constexpr double tan_pi_8 = 0.41421356237309503;
    const bool upper = n > tan_pi_8 * m;
    const double z = upper ? (n - m) / (n + m) : n / m;
    const double w = z * z;
    const double w2 = w * w;
    const double w4 = w2 * w2;
    // Estrin's scheme: the pairs are independent, which shortens the chain after the division.
    const double p01 = -0.3333333333333325 + 0.19999999999898407 * w;
    const double p23 = -0.14285714266096475 + 0.11111109636525059 * w;
    const double p45 = -0.09090852556875234 + 0.07691055152958336 * w;
    const double p67 = -0.06649613637879005 + 0.057363318138629805 * w;
    const double p89 = -0.04483333462351388 + 0.022750511120272942 * w;
    const double poly = (p01 + w2 * p23) + w4 * ((p45 + w2 * p67) + w4 * p89);
    double r = z + z * w * poly;
    if (upper) r += std::numbers::pi / 4.0;
    if (steep) r = std::numbers::pi / 2.0 - r;
    if (x < 0.0) r = std::numbers::pi - r;
    return std::copysign(r, y);
}

inline void matrix_to_euler(const mat3& m, double& pitch, double& yaw, double& roll) {
    const double s = m[0][2];
    // Rounding can push the sine just past +-1; that is a gimbal lock, not a NaN.
    if (s < -1.0 || s > 1.0) {
        yaw = s < -1.0 ? -std::numbers::pi / 2.0 : std::numbers::pi / 2.0;
    } else {
        // cos(asin(s)) without the cosine; it is never negative, so dividing both arguments of
        // atan2 by it would not change the angles. asin(s) is atan2(s, c), which saves a
        // second kind of library call.
        const double c = std::sqrt((1.0 - s) * (1.0 + s));
        yaw = angle_atan2(s, c);
        if (c > 1e-5) {
            pitch = angle_atan2(-m[1][2], m[2][2]);
            roll = angle_atan2(-m[0][1], m[0][0]);
            return;
        }
    }
    pitch = 0.0;
    roll = angle_atan2(m[1][0], m[1][1]);
}

} // namespace ovx::pose
