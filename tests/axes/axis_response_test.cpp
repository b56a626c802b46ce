// Responses and filters of the axes loaded from a fresh "Default" profile.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/axes/profile_fixture.h"

namespace {

using ovx_axes_test::ProfileTest;

// GoogleTest builds a new fixture for each test, so a parameter changed by one test does not reach
// the next.
class DefaultProfile : public ProfileTest {
  protected:
    // load() checks with ASSERT macros, and a fatal failure in SetUp makes GoogleTest skip the
    // test body, so the tests use axes_ without a null check.
    void SetUp() override { load("", "Default"); }
};

// The name ends up in the test's name, so it must be unique in the suite and hold only letters,
// digits and underscores.
struct response_case {
    const char* name;
    axis_t axis;
    float raw;
    float expected;
};

class DefaultResponse : public DefaultProfile,
                        public ::testing::WithParamInterface<response_case> {};

TEST_P(DefaultResponse, FollowsCurve)
{
    const response_case& c = GetParam();
    // With straight curves the result is c times the limit on the input's side, where c = mult *
    // raw / limit is cut to -1..1. Pitch 8 gives 5 * 8 / 80 = 0.5, hence 40; pitch 20 gives 1.25,
    // cut to 1, hence 80.
    EXPECT_NEAR(ovx_int_val_on_axis(axes_, c.axis, c.raw), c.expected, 1e-4f);
}

// Default: straight curves; pitch 5/80, yaw 5/130, roll 1.5/45, x and y 5/300, z 2 with limits
// 300 (negative) and 1 (positive).
INSTANTIATE_TEST_SUITE_P(
    Axes, DefaultResponse,
    ::testing::Values(response_case{"pitch_8", PITCH, 8.0f, 40.0f},
                      response_case{"pitch_20_reaches_limit", PITCH, 20.0f, 80.0f},
                      response_case{"pitch_minus_20", PITCH, -20.0f, -80.0f},
                      response_case{"pitch_beyond_limit", PITCH, 100.0f, 80.0f},
                      response_case{"pitch_zero", PITCH, 0.0f, 0.0f},
                      response_case{"yaw_10", YAW, 10.0f, 50.0f},
                      response_case{"roll_10", ROLL, 10.0f, 15.0f},
                      response_case{"tx_10", TX, 10.0f, 50.0f},
                      response_case{"ty_minus_10", TY, -10.0f, -50.0f},
                      response_case{"tz_positive_limited_to_1", TZ, 10.0f, 1.0f},
                      response_case{"tz_small_positive", TZ, 0.25f, 0.5f},
                      response_case{"tz_negative", TZ, -10.0f, -20.0f},
                      response_case{"tz_negative_limited_to_300", TZ, -1000.0f, -300.0f}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(DefaultProfile, DeadZoneSwallowsSmallInputAndRescalesTheRest)
{
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, PITCH, AXIS_DEADZONE, 0.2f));
    // c = 5 x / 80
    EXPECT_EQ(ovx_int_val_on_axis(axes_, PITCH, 1.6f), 0.0f);  // c = 0.1
    EXPECT_EQ(ovx_int_val_on_axis(axes_, PITCH, -3.0f), 0.0f); // c = -0.1875
    // What lies beyond the dead zone is stretched to start at 0, so the output does not jump at
    // its edge: (0.6 - 0.2) / (1 - 0.2) = 0.5, times 80 is 40.
    EXPECT_NEAR(ovx_int_val_on_axis(axes_, PITCH, 9.6f), 40.0f, 1e-3f);  // c = 0.6: 0.5 L
    EXPECT_NEAR(ovx_int_val_on_axis(axes_, PITCH, -9.6f), -40.0f, 1e-3f);
}

TEST_F(DefaultProfile, InversionNegatesAndUsesTheOtherSidesLimit)
{
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, PITCH, AXIS_RLIMIT, 40.0f));
    ASSERT_TRUE(ovx_int_set_axis_bool_param(axes_, PITCH, AXIS_INVERTED, true));
    // 8 becomes -8: the left limit 80 applies, c = -0.5.
    EXPECT_NEAR(ovx_int_val_on_axis(axes_, PITCH, 8.0f), -40.0f, 1e-4f);
    // -4 becomes 4: the right limit 40 applies, c = 0.5.
    EXPECT_NEAR(ovx_int_val_on_axis(axes_, PITCH, -4.0f), 20.0f, 1e-4f);
}

TEST_F(DefaultProfile, ZeroLimitSilencesItsSideOnly)
{
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, YAW, AXIS_LLIMIT, 0.0f));
    for (float raw : {-0.001f, -1.0f, -1000.0f}) {
        // The limit is the divisor in c, so zero is a special case. A NaN would fail here too,
        // since it equals nothing.
        EXPECT_EQ(ovx_int_val_on_axis(axes_, YAW, raw), 0.0f) << raw;
    }
    EXPECT_NEAR(ovx_int_val_on_axis(axes_, YAW, 10.0f), 50.0f, 1e-4f);
}

TEST_F(DefaultProfile, DisabledAxisGivesZero)
{
    ASSERT_TRUE(ovx_int_set_axis_bool_param(axes_, ROLL, AXIS_ENABLED, false));
    EXPECT_EQ(ovx_int_val_on_axis(axes_, ROLL, 10.0f), 0.0f);
    float prev = 7.0f;
    EXPECT_EQ(ovx_int_filter_axis(axes_, ROLL, 10.0f, &prev), 0.0f);
    // The 7 differs from the returned 0, which shows that a disabled axis leaves the caller's
    // filter state as it was.
    EXPECT_EQ(prev, 7.0f);
}

struct filter_case {
    const char* name;
    axis_t axis;
    float factor; // max(limits) * filter factor (x 10 for TZ)
};

class DefaultFilter : public DefaultProfile, public ::testing::WithParamInterface<filter_case> {};

// With a previous value of 0, the filter halves an input equal to its factor:
// y = x |x| / (|x| + f).
TEST_P(DefaultFilter, HalvesAnInputEqualToItsFactor)
{
    const filter_case& c = GetParam();
    float prev = 0.0f;
    // For pitch the factor is 24, so the output is 24 * 24 / (24 + 24) = 12. The call also stores
    // it in prev.
    const float y = ovx_int_filter_axis(axes_, c.axis, c.factor, &prev);
    EXPECT_NEAR(y, c.factor / 2.0f, c.factor * 1e-5f);
    EXPECT_EQ(prev, y);
    // The negative input needs its own state at 0, as prev now holds the first output.
    float prev2 = 0.0f;
    EXPECT_NEAR(ovx_int_filter_axis(axes_, c.axis, -c.factor, &prev2), -c.factor / 2.0f,
                c.factor * 1e-5f);
}

// The larger TZ limit is 300, so 2100 is 300 * 0.7 * 10.
INSTANTIATE_TEST_SUITE_P(Axes, DefaultFilter,
                         ::testing::Values(filter_case{"pitch", PITCH, 80.0f * 0.3f},
                                           filter_case{"yaw", YAW, 130.0f * 0.3f},
                                           filter_case{"tx", TX, 300.0f * 0.3f},
                                           filter_case{"tz_times_ten", TZ, 2100.0f}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(DefaultProfile, FilterConvergesOnAConstantInput)
{
    float prev = 0.0f;
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        // Sharing prev between the calls makes them one sequence, each starting from the last
        // output.
        y = ovx_int_filter_axis(axes_, PITCH, 30.0f, &prev);
    }
    EXPECT_NEAR(y, 30.0f, 0.5f);
    EXPECT_LE(y, 30.0f);
}

TEST_F(DefaultProfile, Symmetry)
{
    EXPECT_TRUE(ovx_int_is_symetrical(axes_, PITCH));
    EXPECT_FALSE(ovx_int_is_symetrical(axes_, TZ)); // limits 300 and 1
    // Unequal curves are enough to break the symmetry, even with equal limits.
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, PITCH, AXIS_LCURV, 0.3f));
    EXPECT_FALSE(ovx_int_is_symetrical(axes_, PITCH));
}

using DefaultProfileDeathTest = DefaultProfile;

TEST_F(DefaultProfileDeathTest, AxisIdOutOfRangeStopsTheProgram)
{
    // This style runs the test program again for each death check, so SetUp also loads the profile
    // in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ovx_int_val_on_axis(axes_, MISC, 1.0f), "axis id out of range: 6");
    EXPECT_DEATH(ovx_int_get_axis_param(axes_, static_cast<axis_t>(-1), AXIS_MULT),
                 "axis id out of range: -1");
}

} // namespace
