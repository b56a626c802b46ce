// The One Euro filter against the published formulas, its settings in a profile, and the
// classic filter of a profile that names no type.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/axes/axis_filter.h"
#include "tests/axes/paper_one_euro.h"
#include "tests/axes/profile_fixture.h"

namespace {

using ovx_axes_test::PaperOneEuro;

// A head turning to and fro with tracker noise, sampled at irregular times: intervals from
// 3 to 45 ms, as a webcam that drops frames and a loaded machine deliver them.
struct Samples {
    std::vector<double> t, x;
};
Samples irregular_motion(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.003, 0.045);
    std::normal_distribution<double> noise(0.0, 0.2);
    Samples s;
    double t = 1000.0; // monotonic clocks do not start at 0
    for (int i = 0; i < 400; ++i) {
        t += gap(rng);
        s.t.push_back(t);
        s.x.push_back(30.0 * std::sin(2.0 * (t - 1000.0)) + noise(rng));
    }
    return s;
}

struct Case {
    float min_cutoff, beta, d_cutoff;
};

class OneEuroFormulas : public ::testing::TestWithParam<Case> {};

TEST_P(OneEuroFormulas, FollowThePaperOnIrregularFrameTimes)
{
    const Case c = GetParam();
    const ovx_axis_filter_settings s{OVX_FILTER_ONE_EURO, 0.0f, c.min_cutoff, c.beta, c.d_cutoff};
    ovx_axis_filter_memory m{};
    PaperOneEuro ref(c.min_cutoff, c.beta, c.d_cutoff);
    const Samples in = irregular_motion(7);
    double worst = 0.0;
    for (size_t i = 0; i < in.t.size(); ++i) {
        const double want = ref(static_cast<float>(in.x[i]), in.t[i]);
        const double got = ovx_int_filter_step(&s, static_cast<float>(in.x[i]), in.t[i], &m);
        worst = std::max(worst, std::abs(got - want));
    }
    // The product keeps its output in float: a few float steps of 30 degrees at most.
    EXPECT_LT(worst, 1e-4) << "min_cutoff " << c.min_cutoff << " beta " << c.beta << " d_cutoff " << c.d_cutoff;
}

INSTANTIATE_TEST_SUITE_P(Settings, OneEuroFormulas,
                         ::testing::Values(Case{1.0f, 0.0f, 1.0f}, Case{0.3f, 0.05f, 1.0f},
                                           Case{2.0f, 0.5f, 3.0f}, Case{0.05f, 0.01f, 0.5f}));

TEST(OneEuro, TheFirstSamplePassesAndARepeatedTimeChangesNothing)
{
    const ovx_axis_filter_settings s{OVX_FILTER_ONE_EURO, 0.0f, 1.0f, 0.1f, 1.0f};
    ovx_axis_filter_memory m{};
    EXPECT_EQ(ovx_int_filter_step(&s, 12.5f, 5.0, &m), 12.5f);
    const float y = ovx_int_filter_step(&s, 20.0f, 5.01, &m);
    EXPECT_GT(y, 12.5f);
    EXPECT_LT(y, 20.0f);
    EXPECT_EQ(ovx_int_filter_step(&s, 40.0f, 5.01, &m), y) << "no time passed";
    EXPECT_EQ(ovx_int_filter_step(&s, 40.0f, 5.0, &m), y) << "a time from before";
    EXPECT_EQ(ovx_int_filter_step(&s, NAN, 5.02, &m), y);
}

// The same move sampled at 30 and at 120 frames a second ends at nearly the same output: the
// filter smooths over time, not over a number of frames (the classic one does not).
TEST(OneEuro, SmoothsOverTimeWhateverTheFrameRate)
{
    auto settle = [](const ovx_axis_filter_settings& s, double rate) {
        ovx_axis_filter_memory m{};
        float y = ovx_int_filter_step(&s, 0.0f, 0.0, &m);
        for (int i = 1; i <= static_cast<int>(rate * 0.3); ++i) // a step to 10, for 300 ms
            y = ovx_int_filter_step(&s, 10.0f, i / rate, &m);
        return y;
    };
    const ovx_axis_filter_settings euro{OVX_FILTER_ONE_EURO, 0.0f, 1.0f, 0.0f, 1.0f};
    // A first-order low pass of 1 Hz after 300 ms: 10 (1 - exp(-2 pi 0.3)), about 8.5.
    EXPECT_NEAR(settle(euro, 30.0), settle(euro, 120.0), 0.5);
    EXPECT_NEAR(settle(euro, 120.0), 10.0 * (1.0 - std::exp(-2.0 * std::numbers::pi * 0.3)), 0.3);
}

using ovx_axes_test::ProfileTest;

const std::string k_old_profile = "[Global]\nModel = \"M\"\n\n[Default]\nTitle = \"Default\"\n"
                                  "Yaw-enabled = \"Yes\"\nYaw-sensitivity = \"5.0\"\n"
                                  "Yaw-left-limit = \"130\"\nYaw-right-limit = \"130\"\nYaw-filter = \"0.3\"\n"
                                  "Ztranslation-enabled = \"Yes\"\nZtranslation-left-limit = \"300\"\n"
                                  "Ztranslation-right-limit = \"1\"\nZtranslation-filter = \"0.7\"\n";

// A profile from before the One Euro filter keeps the classic filter, frame times or not:
// y += d |d| / (|d| + f), f = the larger limit times the smoothing (ten times that for Z).
TEST_F(ProfileTest, AProfileWithoutAFilterTypeKeepsTheClassicFilter)
{
    load(k_old_profile, "Default");
    struct Axis {
        axis_t id;
        double f;
    };
    for (const Axis a : {Axis{YAW, 130.0 * 0.3}, Axis{TZ, 300.0 * 0.7 * 10.0}}) {
        EXPECT_EQ(ovx_int_get_axis_filter_type(axes_, a.id), OVX_FILTER_CLASSIC);
        const Samples in = irregular_motion(3);
        ovx_axis_filter_memory m{};
        double y = 0.0;
        for (size_t i = 0; i < in.t.size(); ++i) {
            const double d = static_cast<float>(in.x[i]) - y;
            y += d * std::abs(d) / (std::abs(d) + a.f);
            const float got = ovx_int_filter_axis_at(axes_, a.id, static_cast<float>(in.x[i]), in.t[i], &m);
            ASSERT_NEAR(got, y, 1e-4 * std::max(1.0, std::abs(y))) << "sample " << i << " axis " << a.id;
            y = got;
        }
    }
}

TEST_F(ProfileTest, OneEuroSettingsAreReadFromTheProfileAndWrittenBack)
{
    load(k_old_profile + "Yaw-filter-type = \"one-EURO\"\nYaw-min-cutoff = \"0.4\"\nYaw-beta = \"0.02\"\n"
                         "Yaw-derivative-cutoff = \"2.5\"\nPitch-filter-type = \"Kalman\"\n",
         "Default");
    EXPECT_EQ(ovx_int_get_axis_filter_type(axes_, YAW), OVX_FILTER_ONE_EURO);
    EXPECT_EQ(ovx_int_get_axis_filter_type(axes_, PITCH), OVX_FILTER_CLASSIC) << "an unknown type";
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, YAW, AXIS_MIN_CUTOFF), 0.4f);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, YAW, AXIS_BETA), 0.02f);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, YAW, AXIS_DERIVATIVE_CUTOFF), 2.5f);
    // The paper's starting values where the profile says nothing.
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, ROLL, AXIS_MIN_CUTOFF), 1.0f);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, ROLL, AXIS_BETA), 0.0f);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, ROLL, AXIS_DERIVATIVE_CUTOFF), 1.0f);

    // The profile's filter on the axis is the paper's with those settings.
    PaperOneEuro ref(0.4, 0.02, 2.5);
    ovx_axis_filter_memory m{};
    const Samples in = irregular_motion(11);
    for (size_t i = 0; i < in.t.size(); ++i) {
        const double want = ref(static_cast<float>(in.x[i]), in.t[i]);
        ASSERT_NEAR(ovx_int_filter_axis_at(axes_, YAW, static_cast<float>(in.x[i]), in.t[i], &m), want, 1e-4);
    }

    ASSERT_TRUE(ovx_int_set_axis_filter_type(axes_, ROLL, OVX_FILTER_ONE_EURO));
    ASSERT_TRUE(ovx_int_set_axis_param(axes_, ROLL, AXIS_BETA, 0.5f));
    EXPECT_EQ(ovx_axes_test::key_text("Default", "Roll-filter-type"), "One-euro");
    EXPECT_EQ(ovx_axes_test::key_real("Default", "Roll-beta"), 0.5f);
    ovx_axes_t again = nullptr;
    ovx_int_init_axes(&again, "Default");
    EXPECT_EQ(ovx_int_get_axis_filter_type(again, ROLL), OVX_FILTER_ONE_EURO);
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(again, ROLL, AXIS_BETA), 0.5f);
    ovx_int_close_axes(&again);
}

} // namespace
