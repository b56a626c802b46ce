/*
 * Checks the response curve in two stages: ovx_int_curve2pts turns a dead zone and two curvatures
 * into control points for each side, and ovx_int_spline_point evaluates those points at an input.
 * The first test looks at the points themselves, the table-driven one at the values after both
 * stages. Inputs and outputs are fractions of full scale, and negative inputs use the left curve
 * with the sign restored.
 */
#include <gtest/gtest.h>

#include "core/axes/spline.h"

namespace {

TEST(CurvePoints, PlaceMiddlePointOnTheCurvatureLine)
{
    const splines_def def{0.2f, 0.25f, 0.75f};
    splines pts{};
    EXPECT_EQ(ovx_int_curve2pts(&def, &pts), 0);
    EXPECT_FLOAT_EQ(pts.left.x0, 0.2f);
    EXPECT_FLOAT_EQ(pts.left.y0, 0.0f);
    // The middle point is x = d + (1 - d) * (1 - k), y = k. With d = 0.2 and k = 0.25 that is
    // (0.8, 0.25), below the straight line, so the response starts softly.
    EXPECT_FLOAT_EQ(pts.left.x1, 0.2f + 0.8f * 0.75f);
    EXPECT_FLOAT_EQ(pts.left.y1, 0.25f);
    EXPECT_FLOAT_EQ(pts.right.x1, 0.2f + 0.8f * 0.25f);
    EXPECT_FLOAT_EQ(pts.right.y1, 0.75f);
    EXPECT_FLOAT_EQ(pts.right.x2, 1.0f);
    EXPECT_FLOAT_EQ(pts.right.y2, 1.0f);
}

struct spline_case {
    const char* name;
    splines_def def;
    float x;
    float expected;
};

class SplinePoint : public ::testing::TestWithParam<spline_case> {};

TEST_P(SplinePoint, Value)
{
    const spline_case& c = GetParam();
    splines pts{};
    ovx_int_curve2pts(&c.def, &pts);
    // A straight curve past a dead zone of 0.2 gives (0.6 - 0.2) / 0.8 = 0.5 at x = 0.6.
    EXPECT_NEAR(ovx_int_spline_point(&pts, c.x), c.expected, 1e-5f);
}

// Curved rows: with d = 0 and k = 0.25 the curve passes through x(0.5) = 0.625, y(0.5) = 0.375;
// with k = 0.75 through (0.375, 0.625).
INSTANTIATE_TEST_SUITE_P(
    Curves, SplinePoint,
    ::testing::Values(spline_case{"straight_half", {0.0f, 0.5f, 0.5f}, 0.5f, 0.5f},
                      spline_case{"straight_end", {0.0f, 0.5f, 0.5f}, 1.0f, 1.0f},
                      spline_case{"straight_negative", {0.0f, 0.5f, 0.5f}, -0.3f, -0.3f},
                      spline_case{"zero", {0.0f, 0.5f, 0.5f}, 0.0f, 0.0f},
                      spline_case{"inside_dead_zone", {0.2f, 0.5f, 0.5f}, 0.19f, 0.0f},
                      spline_case{"inside_dead_zone_left", {0.2f, 0.5f, 0.5f}, -0.19f, 0.0f},
                      spline_case{"past_dead_zone", {0.2f, 0.5f, 0.5f}, 0.6f, 0.5f},
                      spline_case{"soft_centre_right", {0.0f, 0.5f, 0.25f}, 0.625f, 0.375f},
                      spline_case{"soft_centre_end", {0.0f, 0.5f, 0.25f}, 1.0f, 1.0f},
                      spline_case{"sharp_centre_right", {0.0f, 0.5f, 0.75f}, 0.375f, 0.625f},
                      // The left curve is used, mirrored, for negative x.
                      spline_case{"soft_centre_left", {0.0f, 0.25f, 0.75f}, -0.625f, -0.375f},
                      spline_case{"sharp_centre_left", {0.0f, 0.75f, 0.25f}, -0.375f, -0.625f}),
    [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
