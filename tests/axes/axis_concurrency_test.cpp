// Settings changed on one thread while another evaluates responses and filters: every result
// must come from one whole setting, never from a half-made change.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/axes/profile_fixture.h"

namespace {

using ovx_axes_test::ProfileTest;

TEST_F(ProfileTest, ResponsesSeeWholeSettingsWhileATuningToolChangesThem)
{
    load("", "Default");
    std::atomic<bool> done{false};
    std::thread tool([&] {
        for (int i = 0; i < 300; ++i) {
            ovx_int_set_axis_param(axes_, PITCH, AXIS_MULT, (i % 2) != 0 ? 10.0f : 5.0f);
            ovx_int_set_axis_param(axes_, TZ, AXIS_FILTER, (i % 2) != 0 ? 0.1f : 0.7f);
            ovx_int_set_axis_bool_param(axes_, YAW, AXIS_INVERTED, (i % 2) != 0);
            ovx_int_axes_changed(axes_, true);
        }
        done = true;
    });

    int evaluations = 0;
    while (!done || evaluations < 1000) {
        // Pitch 8 with limit 80 gives 40 at sensitivity 5 and 80 at sensitivity 10.
        const float p = ovx_int_val_on_axis(axes_, PITCH, 8.0f);
        ASSERT_TRUE(std::fabs(p - 40.0f) < 1e-3f || std::fabs(p - 80.0f) < 1e-3f) << p;
        const float y = ovx_int_val_on_axis(axes_, YAW, 10.0f);
        ASSERT_TRUE(std::fabs(std::fabs(y) - 50.0f) < 1e-3f) << y;
        // TZ factor 300 x 10 x (0.7 or 0.1): an input equal to either factor from 0.
        float prev = 0.0f;
        const float z = ovx_int_filter_axis(axes_, TZ, 2100.0f, &prev);
        const float slow = 2100.0f * 2100.0f / (2100.0f + 2100.0f);
        const float fast = 2100.0f * 2100.0f / (2100.0f + 300.0f);
        ASSERT_TRUE(std::fabs(z - slow) < 0.05f || std::fabs(z - fast) < 0.05f) << z;
        ++evaluations;
    }
    tool.join();
    EXPECT_FLOAT_EQ(ovx_int_get_axis_param(axes_, PITCH, AXIS_MULT), 10.0f);
}

TEST_F(ProfileTest, NoChangeIsLostBetweenReadingAndClearingTheFlag)
{
    load("", "Default");
    constexpr int k_changes = 200;
    std::atomic<bool> done{false};
    std::atomic<int> changes_made{0};
    std::thread tool([&] {
        for (int i = 0; i < k_changes; ++i) {
            ovx_int_set_axis_param(axes_, ROLL, AXIS_MULT, static_cast<float>(i));
            changes_made.fetch_add(1);
        }
        done = true;
    });
    // Each seen flag is paired with the value read afterwards; after the tool stops, the last
    // change has been seen exactly when the flag was taken after it.
    float last_seen = -1.0f;
    while (!done) {
        if (ovx_int_axes_changed(axes_, true)) {
            last_seen = ovx_int_get_axis_param(axes_, ROLL, AXIS_MULT);
        }
    }
    tool.join();
    if (ovx_int_axes_changed(axes_, true)) {
        last_seen = ovx_int_get_axis_param(axes_, ROLL, AXIS_MULT);
    }
    EXPECT_EQ(changes_made.load(), k_changes);
    EXPECT_FLOAT_EQ(last_seen, static_cast<float>(k_changes - 1));
    EXPECT_FALSE(ovx_int_axes_changed(axes_, false));
}

} // namespace
