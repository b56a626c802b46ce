// The filter meter: spreads, lag by its definition, the rest jitter of a filter, the
// suggestion, and a hold measured under a profile.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/axes/filter_meter.h"
#include "tests/axes/profile_fixture.h"

namespace {

namespace m = ovx::meter;

ovx_axis_filter_settings euro(float fc, float beta) { return {OVX_FILTER_ONE_EURO, 0.0f, fc, beta, 1.0f}; }
ovx_axis_filter_settings classic(float f) { return {OVX_FILTER_CLASSIC, f, 1.0f, 0.0f, 1.0f}; }

std::vector<double> gaussian(double sd, size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sd);
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(g(rng));
    return v;
}

TEST(FilterMeter, SpreadIsStandardDeviationAndPeakToPeak)
{
    const m::Spread s = m::spread_of({1.0, 2.0, 3.0, 4.0});
    EXPECT_DOUBLE_EQ(s.sd, std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(s.peak_to_peak, 3.0);
    EXPECT_EQ(m::spread_of({}).sd, 0.0);
}

// A first-order low pass trails a ramp by its time constant 1 / (2 pi fc), at any frame rate;
// the classic filter, whose step d^2 / (d + f) equals the ramp's step s per frame once steady,
// trails by d - s = (sqrt(s^2 + 4 s f) - s) / 2, which depends on the frame rate.
TEST(FilterMeter, LagIsTheDelayBehindAConstantSpeedMove)
{
    const double tau_ms = 1000.0 / (2.0 * std::numbers::pi * 2.0);
    for (double rate : {30.0, 60.0, 144.0})
        EXPECT_NEAR(m::lag_ms(euro(2.0f, 0.0f), rate, 0.0, 50.0), tau_ms, 0.02 * tau_ms) << rate << " Hz";
    for (double rate : {30.0, 120.0}) {
        const double v = 100.0, f = 39.0, s = v / rate;
        const double want = 1000.0 * (std::sqrt(s * s + 4.0 * s * f) - s) / 2.0 / v;
        EXPECT_NEAR(m::lag_ms(classic(static_cast<float>(f)), rate, 0.0, v), want, 0.02 * want) << rate << " Hz";
    }
    // Beta raises the cutoff with speed: a fast move lags less than a slow one.
    EXPECT_LT(m::lag_ms(euro(0.5f, 0.05f), 60.0, 0.0, 500.0), 0.5 * m::lag_ms(euro(0.5f, 0.05f), 60.0, 0.0, 10.0));
}

TEST(FilterMeter, RestJitterFallsWithTheCutoff)
{
    const std::vector<double> noise = gaussian(0.2, 180, 3); // 3 s at 60 Hz
    const double raw_sd = m::spread_of(noise).sd;
    EXPECT_NEAR(m::rest_sd(euro(50.0f, 0.0f), 60.0, noise), raw_sd, 0.25 * raw_sd) << "hardly filtered";
    // A low pass of fc over white noise sampled at rate keeps about sqrt(a / (2 - a)) of it.
    const double a = 1.0 / (1.0 + 60.0 / (2.0 * std::numbers::pi * 0.5));
    EXPECT_NEAR(m::rest_sd(euro(0.5f, 0.0f), 60.0, noise), raw_sd * std::sqrt(a / (2.0 - a)), 0.35 * raw_sd * std::sqrt(a / (2.0 - a)));
}

TEST(FilterMeter, SuggestionMeetsTheTargetAndFollowsFastMovesCloser)
{
    m::AxisFigures a;
    a.id = YAW;
    const std::vector<double> noise = gaussian(0.2, 180, 9);
    a.input_sd = m::spread_of(noise).sd;
    m::suggest(a, 60.0, noise, 50.0, 500.0, 0.05);
    ASSERT_TRUE(a.target_met);
    EXPECT_EQ(a.suggested.type, OVX_FILTER_ONE_EURO);
    EXPECT_LE(a.suggested_sd, 0.05);
    EXPECT_NEAR(m::rest_sd(a.suggested, 60.0, noise), a.suggested_sd, 1e-12);
    // The least lag: a plain low pass steady enough (no beta) lags the fast move more.
    EXPECT_LT(a.suggested_lag_fast_ms, m::lag_ms(euro(0.3f, 0.0f), 60.0, a.input_sd, 500.0));

    m::AxisFigures quiet;
    m::suggest(quiet, 60.0, std::vector<double>(180, 1.5), 50.0, 500.0, 0.05);
    EXPECT_TRUE(quiet.target_met);
    EXPECT_LT(quiet.suggested_lag_slow_ms, 10.0) << "no noise: no smoothing needed";

    m::AxisFigures loud;
    const std::vector<double> storm = gaussian(50.0, 180, 2);
    loud.input_sd = m::spread_of(storm).sd;
    m::suggest(loud, 60.0, storm, 50.0, 500.0, 0.05);
    EXPECT_FALSE(loud.target_met);
    EXPECT_EQ(loud.suggested.min_cutoff, 0.05f) << "the steadiest tried";
}

using ovx_axes_test::ProfileTest;

// A hold measured under the Default profile `ovix config init` writes (yaw at 5 times, the
// classic filter) and the suggestion written back.
TEST_F(ProfileTest, AHoldIsMeasuredUnderTheProfileAndTheSuggestionApplied)
{
    load("[Global]\nModel = \"M\"\n", "Default");
    m::Hold h;
    const std::vector<double> noise = gaussian(0.05, 300, 4);
    for (double n : noise) {
        h.raw.push_back({0.0, -2.0 + n, 1.0 + n, 0.0, 0.0, 0.0}); // pitch, roll, yaw, x, y, z
        h.output.push_back({0.0, -3.0, 5.0, 0.0, 0.0, 0.0});
    }
    h.seconds = 299.0 / 100.0;
    const m::Figures f = m::measure(axes_, h, m::Speeds{}, m::Targets{});
    EXPECT_NEAR(f.frame_rate, 100.0, 1e-9);
    const m::AxisFigures& yaw = f.axes[1];
    ASSERT_EQ(yaw.id, YAW);
    EXPECT_NEAR(yaw.raw.sd, m::spread_of(noise).sd, 1e-6);
    EXPECT_EQ(yaw.output.sd, 0.0);
    EXPECT_NEAR(yaw.gain, 5.0, 0.1);
    EXPECT_NEAR(yaw.input_sd, 5.0 * yaw.raw.sd, 0.1 * yaw.raw.sd);
    EXPECT_EQ(yaw.current.type, OVX_FILTER_CLASSIC);
    EXPECT_NEAR(yaw.current.classic_factor, 130.0f * 0.3f, 1e-3);
    EXPECT_NEAR(yaw.lag_fast_ms, m::lag_ms(yaw.current, 100.0, yaw.input_sd, 500.0), 1e-9);
    EXPECT_GT(yaw.lag_slow_ms, yaw.lag_fast_ms) << "the classic filter lags slow moves most";
    EXPECT_EQ(f.axes[0].raw.sd, 0.0) << "pitch held perfectly still";
    EXPECT_TRUE(yaw.target_met);

    ASSERT_TRUE(m::apply(axes_, f));
    EXPECT_EQ(ovx_axes_test::key_text("Default", "Yaw-filter-type"), "One-euro");
    EXPECT_EQ(ovx_axes_test::key_real("Default", "Yaw-min-cutoff"), yaw.suggested.min_cutoff);
    EXPECT_EQ(ovx_axes_test::key_real("Default", "Yaw-beta"), yaw.suggested.beta);
    EXPECT_EQ(ovx_axes_test::key_real("Default", "Yaw-derivative-cutoff"), 1.0f);
    const std::string table = m::format(f);
    EXPECT_NE(table.find("100.0 frames a second"), std::string::npos) << table;
    EXPECT_NE(table.find("One-euro"), std::string::npos) << table;
}

} // namespace
