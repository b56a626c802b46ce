// The host's post-processing of a raw pose through a profile.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/axes/axis.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "testing/support/temp_home.h"

namespace {

// Fixture that gives each test its own temporary home, loaded preferences and axes built from the
// "Default" profile. The tests fill only raw fields, call ovx_int_postprocess_axes and compare the
// outputs in the pose with those in the separate unfiltered pose.
class Postprocess : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The configuration names a model and sets no axis values, so tests that do not change the
        // axes run on the built-in curves.
        home_.write_config("[Global]\nModel = \"M\"\n");
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ovx_int_init_axes(&axes_, "Default");
        ASSERT_NE(axes_, nullptr);
    }
    void TearDown() override
    {
        // Closed in the reverse order of SetUp, while the preferences are still loaded.
        ovx_int_close_axes(&axes_);
        ovx_int_free_prefs();
    }

    // Unit sensitivity, symmetric limits and no smoothing: the output equals the raw value
    // up to the limit, whatever the filter memories hold from earlier tests.
    void make_identity(float limit)
    {
        for (axis_t id : {PITCH, YAW, ROLL, TX, TY, TZ}) {
            ASSERT_TRUE(ovx_int_set_axis_param(axes_, id, AXIS_MULT, 1.0f));
            ASSERT_TRUE(ovx_int_set_axis_param(axes_, id, AXIS_LLIMIT, limit));
            ASSERT_TRUE(ovx_int_set_axis_param(axes_, id, AXIS_RLIMIT, limit));
            ASSERT_TRUE(ovx_int_set_axis_param(axes_, id, AXIS_FILTER, 0.0f));
        }
    }

    static pose_t raw(float pitch, float yaw, float roll, float tx, float ty, float tz)
    {
        // Zeroing first means that outputs, counter and status do not hold stack garbage.
        pose_t p{};
        p.raw_pitch = pitch;
        p.raw_yaw = yaw;
        p.raw_roll = roll;
        p.raw_tx = tx;
        p.raw_ty = ty;
        p.raw_tz = tz;
        return p;
    }

    ovx_test::TempHome home_;
    ovx_axes_t axes_ = nullptr;
};

TEST_F(Postprocess, AllAxesDisabledGiveZero)
{
    for (axis_t id : {PITCH, YAW, ROLL, TX, TY, TZ}) {
        ASSERT_TRUE(ovx_int_set_axis_bool_param(axes_, id, AXIS_ENABLED, false));
    }
    // Every raw value is nonzero, so a zero output can come only from the disabled axis.
    pose_t p = raw(10, -20, 5, 30, -40, 50);
    pose_t unfiltered{};
    ASSERT_TRUE(ovx_int_postprocess_axes(axes_, &p, &unfiltered));
    for (float v : {p.pitch, p.yaw, p.roll, p.tx, p.ty, p.tz, unfiltered.pitch, unfiltered.yaw,
                    unfiltered.roll, unfiltered.tx, unfiltered.ty, unfiltered.tz}) {
        EXPECT_EQ(v, 0.0f);
    }
}

TEST_F(Postprocess, UnfilteredHoldsTheCurves)
{
    // At these inputs the default curves give 8 * 5 = 40, 10 * 5 = 50 and 10 * 1.5 = 15. Only
    // unfiltered is checked, because the smoothed outputs in p may depend on earlier filter state.
    pose_t p = raw(8, 10, 10, 0, 0, -10);
    pose_t unfiltered{};
    ASSERT_TRUE(ovx_int_postprocess_axes(axes_, &p, &unfiltered));
    EXPECT_NEAR(unfiltered.pitch, 40.0f, 1e-4f);
    EXPECT_NEAR(unfiltered.yaw, 50.0f, 1e-4f);
    EXPECT_NEAR(unfiltered.roll, 15.0f, 1e-4f);
    // The translation is turned by the output angles, so only its length is known here.
    EXPECT_NEAR(std::hypot(unfiltered.tx, unfiltered.ty, unfiltered.tz), 20.0f, 1e-3f);
}

TEST_F(Postprocess, AnglesAreClampedTranslationsAreNot)
{
    // The limit lies above every input here, so the curves clip nothing. Pitch 300 therefore stays
    // 300 in unfiltered, and the 180 in p comes from the final clamp on angles.
    make_identity(1000.0f);
    pose_t p = raw(300, -250, 0, 0, 0, 0);
    pose_t unfiltered{};
    ASSERT_TRUE(ovx_int_postprocess_axes(axes_, &p, &unfiltered));
    EXPECT_FLOAT_EQ(unfiltered.pitch, 300.0f);
    EXPECT_FLOAT_EQ(p.pitch, 180.0f);
    EXPECT_FLOAT_EQ(p.yaw, -180.0f);

    // With all angles zero the rotation is the identity, so each translation stays on its own
    // axis.
    p = raw(0, 0, 0, 500, -600, 700);
    ASSERT_TRUE(ovx_int_postprocess_axes(axes_, &p, &unfiltered));
    EXPECT_FLOAT_EQ(p.tx, 500.0f);
    EXPECT_FLOAT_EQ(p.ty, -600.0f);
    EXPECT_FLOAT_EQ(p.tz, 700.0f);
}

TEST_F(Postprocess, TranslationsFollowTheHeadsFrame)
{
    make_identity(300.0f);
    // Yaw 90: R = Ry(90) maps x onto -z.
    pose_t p = raw(0, 90, 0, 10, 0, 0);
    pose_t unfiltered{};
    ASSERT_TRUE(ovx_int_postprocess_axes(axes_, &p, &unfiltered));
    // The input (10, 0, 0) has to come out as (0, 0, -10), and the unfiltered translation is
    // turned in the same way.
    EXPECT_NEAR(p.tx, 0.0f, 1e-4f);
    EXPECT_NEAR(p.ty, 0.0f, 1e-4f);
    EXPECT_NEAR(p.tz, -10.0f, 1e-4f);
    EXPECT_NEAR(unfiltered.tz, -10.0f, 1e-4f);
}

TEST_F(Postprocess, NonFiniteAngleFails)
{
    pose_t p = raw(std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0);
    pose_t unfiltered{};
    EXPECT_FALSE(ovx_int_postprocess_axes(axes_, &p, &unfiltered));
}

} // namespace
