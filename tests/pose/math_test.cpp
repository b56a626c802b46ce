/*
 * Checks the vector, matrix, Euler angle, filter and Bezier helpers against hand-worked numbers,
 * independently built matrices and the standard library. Results come back through output
 * arguments or return values, and several tests pin what happens at the edges: singular matrices,
 * gimbal lock, NaN, infinity and zero divisors. Apart from the round trips between angles and
 * matrices, where one helper feeds the other, the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/pose/math_utils.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(VectorMath, BasicOperations) {
    const ovx_vector a{1, 2, 3}, b{-4, 5, 0.5};
    ovx_vector r;
    // The result is the first vector minus the second, 1 - (-4) = 5 in x; swapping the arguments
    // would flip every sign.
    ovx_int_make_vec(a, b, r);
    EXPECT_DOUBLE_EQ(r[0], 5);
    EXPECT_DOUBLE_EQ(r[1], -3);
    EXPECT_DOUBLE_EQ(r[2], 2.5);
    ovx_int_cross_product(a, b, r);
    EXPECT_DOUBLE_EQ(r[0], 2 * 0.5 - 3 * 5);
    EXPECT_DOUBLE_EQ(r[1], 3 * -4 - 1 * 0.5);
    EXPECT_DOUBLE_EQ(r[2], 1 * 5 - 2 * -4);
    EXPECT_DOUBLE_EQ(ovx_int_dot_product(a, b), -4 + 10 + 1.5);
    const ovx_vector v{3, 0, 4};
    EXPECT_DOUBLE_EQ(ovx_int_vec_size(v), 5);
    ovx_vector n{3, 0, 4};
    ovx_int_normalize_vec(n);
    EXPECT_DOUBLE_EQ(n[0], 0.6);
    EXPECT_DOUBLE_EQ(n[2], 0.8);
}

TEST(MatrixMath, ProductAllowsResultToBeSecondOperand) {
    const ovx_matrix a{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    ovx_matrix b{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}};
    // b is operand and result at once. Writing straight into it would replace b[0][0] = 2 by 4
    // before row 1 reads it, giving 4*4 + 5*1 = 21 there instead of 4*2 + 5*1 = 13.
    ovx_int_mul_matrix(a, b, b);
    const ovx_matrix expected{{4, 9, 13}, {13, 21, 28}, {22, 34, 47}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(b[r][c], expected[r][c]) << r << "," << c;
}

TEST(MatrixMath, InverseTimesMatrixIsIdentity) {
    const ovx_matrix m{{2, -1, 0.5}, {0.3, 4, 1}, {-2, 1, 3}};
    ovx_matrix inv, prod;
    ovx_int_invert_matrix(m, inv);
    // The product is taken with m on the left; for square matrices an inverse on one side is also
    // the inverse on the other.
    ovx_int_mul_matrix(m, inv, prod);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(prod[r][c], r == c ? 1.0 : 0.0, 1e-12);
}

TEST(MatrixMath, SingularInverseIsNotFinite) {
    // The second row is twice the first, so the determinant is exactly 0: -2 - 4 + 6. The
    // singularity shows up as non-finite entries, which is what a caller can test for.
    const ovx_matrix m{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}};
    ovx_matrix inv;
    ovx_int_invert_matrix(m, inv);
    EXPECT_FALSE(ovx_int_is_matrix_finite(inv));
}

TEST(MatrixMath, MakeBaseIsOrthonormalAndFollowsFirstVector) {
    const ovx_vector v1{0, 0, 2}, v2{1, 0, 5};
    ovx_matrix b;
    ovx_int_make_base(v1, v2, b);
    // Row 0 is v1 scaled to length 1. Row 2 is the direction of v1 x v2 = (0, 2, 0), and row 1 is
    // row 2 x row 0 = (1, 0, 0), which is v2 without its part along v1.
    const double expected[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(b[r][c], expected[r][c], 1e-15);
}

TEST(MatrixMath, TransposeInPlace) {
    ovx_matrix m{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ovx_int_transpose_in_place(m);
    EXPECT_EQ(m[0][1], 4);
    EXPECT_EQ(m[2][0], 3);
    EXPECT_EQ(m[1][2], 8);
    EXPECT_EQ(m[1][1], 5);
}

// The closed form must equal the product of the elementary right-handed rotations.
TEST(EulerConvention, MatrixIsRxRyRz) {
    const double p = 0.3, y = -0.5, r = 0.7;
    ovx_matrix rx{{1, 0, 0}, {0, cos(p), -sin(p)}, {0, sin(p), cos(p)}};
    ovx_matrix ry{{cos(y), 0, sin(y)}, {0, 1, 0}, {-sin(y), 0, cos(y)}};
    ovx_matrix rz{{cos(r), -sin(r), 0}, {sin(r), cos(r), 0}, {0, 0, 1}};
    ovx_matrix ryz, expected, m;
    // Acting on a column vector, this order applies roll first, then yaw, then pitch. Three
    // different non-zero angles make a swapped order or sign visible.
    ovx_int_mul_matrix(ry, rz, ryz);
    ovx_int_mul_matrix(rx, ryz, expected);
    ovx_int_euler_to_matrix(p, y, r, m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], expected[i][j], 1e-15);
}

TEST(EulerConvention, RoundTrip) {
    // Yaw stays inside a quarter turn (1.4 and -1.5 against 1.5708). Beyond that, another set of
    // angles describes the same matrix and the round trip would not return the input.
    const double cases[][3] = {{0.1, 0.2, 0.3}, {-1.2, 1.4, -1.5}, {1.5, -1.5, 0.0}, {0, 0, 0}};
    for (const auto& c : cases) {
        ovx_matrix m;
        ovx_int_euler_to_matrix(c[0], c[1], c[2], m);
        double p, y, r;
        ovx_int_matrix_to_euler(m, &p, &y, &r);
        EXPECT_NEAR(p, c[0], 1e-12);
        EXPECT_NEAR(y, c[1], 1e-12);
        EXPECT_NEAR(r, c[2], 1e-12);
    }
}

// The conversion takes its angles with an arctangent of its own rather than the library's: it
// must agree with asin and atan2 to a few units in the last place in every quadrant, across
// the octant boundaries where its argument reduction switches branches, and near gimbal lock.
TEST(EulerConvention, AnglesAgreeWithLibraryTrigonometry) {
    double worst = 0;
    double worst_at[3] = {};
    auto check = [&](double pitch, double yaw, double roll) {
        ovx_matrix m;
        ovx_int_euler_to_matrix(pitch, yaw, roll, m);
        double p, y, r;
        ovx_int_matrix_to_euler(m, &p, &y, &r);
        // The reference angles are taken from the same matrix, not from the inputs, so rounding
        // while building the matrix and wrapping at half a turn do not count as errors.
        const double errors[] = {std::fabs(y - std::asin(m[0][2])),
                                 std::fabs(p - std::atan2(-m[1][2], m[2][2])),
                                 std::fabs(r - std::atan2(-m[0][1], m[0][0]))};
        for (double e : errors)
            if (!(e <= worst)) {
                worst = e;
                worst_at[0] = pitch;
                worst_at[1] = yaw;
                worst_at[2] = roll;
            }
    };
    // Yaw ends at 1.57, about 0.0008 short of a quarter turn: close to gimbal lock, but pitch and
    // roll can still be told apart.
    for (double p = -3.14; p <= 3.14; p += 0.0517)
        for (double y = -1.57; y <= 1.57; y += 0.0731)
            for (double r = -3.14; r <= 3.14; r += 0.0613) check(p, y, r);
    // Multiples of pi/8 are where the reduction changes branch; each is tried from both sides.
    for (int k = -8; k <= 8; ++k)
        for (double off : {-1e-9, -1e-15, 0.0, 1e-15, 1e-9}) {
            // The angle runs from -pi to pi. Scaled by 0.45 for the yaw below, it reaches at most
            // about 1.414, still short of pi/2.
            const double a = k * pi / 8 + off;
            check(a, 0.3, a);
            check(-0.2, a * 0.45, a); // yaw kept clear of gimbal lock
        }
    // Doubles between 2 and 4 are about 4.4e-16 apart, so this bound allows between four and five
    // such steps.
    EXPECT_LT(worst, 2e-15) << "at pitch " << worst_at[0] << " yaw " << worst_at[1] << " roll " << worst_at[2];
}

TEST(EulerConvention, GimbalLockPutsRotationIntoRoll) {
    ovx_matrix m;
    ovx_int_euler_to_matrix(0.3, pi / 2, 0.2, m);
    // The outputs start at 9 so that a value left unwritten would be noticed.
    double p = 9, y = 9, r = 9;
    ovx_int_matrix_to_euler(m, &p, &y, &r);
    EXPECT_EQ(p, 0.0);
    EXPECT_NEAR(y, pi / 2, 1e-12);
    // At yaw +90 degrees these entries are sin(pitch + roll) and cos(pitch + roll). Only the sum
    // can be recovered, 0.3 + 0.2 = 0.5, and it is all reported as roll.
    EXPECT_DOUBLE_EQ(r, atan2(m[1][0], m[1][1]));
    EXPECT_NEAR(r, 0.5, 1e-7); // pitch and roll combine at yaw +90 degrees
}

TEST(EulerConvention, SineBeyondOneFromRoundingGivesExactQuarterTurn) {
    // A sine just beyond 1 makes the library's asin return NaN, so the matrix is written out by
    // hand to force that case for both signs.
    for (double s : {1.0 + 1e-15, -1.0 - 1e-15}) {
        const ovx_matrix m{{0, 0, s}, {0, 1, 0}, {-s, 0, 0}};
        double p, y, r;
        ovx_int_matrix_to_euler(m, &p, &y, &r);
        EXPECT_EQ(y, s > 0 ? pi / 2 : -pi / 2);
        EXPECT_EQ(p, 0.0);
        EXPECT_FALSE(std::isnan(r));
    }
}

TEST(Finiteness, RejectsInfinityAndNaN) {
    // The largest double must pass, so the check may not do arithmetic that overflows on it.
    EXPECT_TRUE(ovx_int_is_finite(std::numeric_limits<double>::max()));
    EXPECT_FALSE(ovx_int_is_finite(inf));
    EXPECT_FALSE(ovx_int_is_finite(-inf));
    EXPECT_FALSE(ovx_int_is_finite(nan));
    const ovx_vector v{1, nan, 2};
    EXPECT_FALSE(ovx_int_is_vector_finite(v));
    const ovx_matrix m{{1, 0, 0}, {0, 1, 0}, {0, 0, inf}};
    EXPECT_FALSE(ovx_int_is_matrix_finite(m));
}

TEST(ClampAngle, LimitsToHalfTurn) {
    EXPECT_EQ(clamp_angle(-200), -180);
    // Out-of-range angles stop at the limit and do not wrap: 181 gives 180, not -179.
    EXPECT_EQ(clamp_angle(181), 180);
    EXPECT_EQ(clamp_angle(12.5), 12.5);
    EXPECT_TRUE(std::isnan(clamp_angle(nan)));
}

struct FilterCase {
    float x, prev, factor, expected;
};

TEST(NonLinearFilter, Cases) {
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    // The ordinary rows follow prev + d * a / (a + factor), where d = x - prev and a is its
    // absolute value. For x = -8, prev = 2, factor = 10, d is -10 and half of it is taken, giving
    // -3.
    const FilterCase cases[] = {
        {fnan, 3.0f, 1.0f, 3.0f},              // a lost sample keeps the output
        {4.0f, fnan, 1.0f, 0.0f},              // a lost memory restarts at 0
        {5.0f, 5.0f, 0.0f, 5.0f},              // 0/0 with no filtering keeps the value
        {7.0f, 2.0f, 0.0f, 7.0f},              // no filtering passes x
        {3.0f, 2.0f, 1.0f, 2.5f},              // d = 1, a = 1: half the step
        {-8.0f, 2.0f, 10.0f, 2.0f - 10.0f * 10.0f / 20.0f},
        {2.0f, 1.0f, -1.0f, 1.0f},             // a + factor = 0: keeps the previous output
        {3e38f, -3e38f, -3e38f, -3e38f},   // beyond the float range: previous output
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ovx_int_nonlinfilt(c.x, c.prev, c.factor), c.expected)
            << "x=" << c.x << " prev=" << c.prev << " factor=" << c.factor;
}

// The share of a step that passes is a / (a + factor): 0.1 / 1.1 is about 0.09, while 100 / 101 is
// about 0.99.
TEST(NonLinearFilter, SmallStepsDampedMoreThanLarge) {
    const float small = ovx_int_nonlinfilt(0.1f, 0.0f, 1.0f);
    const float large = ovx_int_nonlinfilt(100.0f, 0.0f, 1.0f);
    EXPECT_LT(small / 0.1f, 0.1f);
    EXPECT_GT(large / 100.0f, 0.98f);
}

TEST(Bezier, DeadZoneEndAndMiddle) {
    bez_def b;
    ASSERT_TRUE(ovx_int_make_bez(0.2, 0.7, &b));
    // Below the dead zone of 0.2 the output must be exactly 0; at its edge and at the end a
    // rounding error is allowed.
    EXPECT_EQ(ovx_int_bezier(0.1, &b), 0.0);
    EXPECT_NEAR(ovx_int_bezier(1.0, &b), 1.0, 1e-12);
    EXPECT_NEAR(ovx_int_bezier(0.2, &b), 0.0, 1e-12);
    // t = 0.5 lies at x = ax/4 + bx/2 + cx; y there is ay/4 + by/2.
    const double x_half = b.ax / 4 + b.bx / 2 + b.cx;
    // Only x is passed in, so a right answer means the t = 0.5 behind that x was found again.
    EXPECT_NEAR(ovx_int_bezier(x_half, &b), b.ay / 4 + b.by / 2, 1e-12);
}

// With the middle control point halfway the quadratic term vanishes; the curve is still defined.
TEST(Bezier, LinearCurveDoesNotDivideByZero) {
    bez_def b;
    ovx_int_make_bez(0.0, 0.5, &b);
    // Makes sure the case really arises: with ax at exactly 0, solving for t by the usual
    // quadratic formula would divide by zero.
    ASSERT_EQ(b.ax, 0.0);
    EXPECT_NEAR(ovx_int_bezier(0.5, &b), 0.5, 1e-12);
    EXPECT_NEAR(ovx_int_bezier(1.0, &b), 1.0, 1e-12);
}

} // namespace
