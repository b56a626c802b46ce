// The profile's filters are timed by the frames' own times, carried from the frame through
// the pipeline to the post-processing a host applies.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/axes/axis_filter.h"
#include "tests/axes/paper_one_euro.h"
#include "tests/tracking/tracking_fixture.h"

namespace {

using ovx_tracking_test::cap_blobs;
using ovx_tracking_test::k_cap_model;
using ovx_tracking_test::TrackingTest;

// Yaw passes through its curve unchanged (sensitivity 1, wide limits) into a One Euro filter.
const std::string k_one_euro_yaw = "\n[Default]\nTitle = \"Default\"\nYaw-sensitivity = \"1\"\n"
                                   "Yaw-left-limit = \"180\"\nYaw-right-limit = \"180\"\n"
                                   "Yaw-filter-type = \"One-euro\"\nYaw-min-cutoff = \"0.5\"\n"
                                   "Yaw-beta = \"0.05\"\nYaw-derivative-cutoff = \"1\"\n";

class FilterTiming : public TrackingTest {
  protected:
    void TearDown() override
    {
        ovx_int_close_axes(&axes_);
        TrackingTest::TearDown();
    }

    // One frame of the cap at yaw, captured at time t (0: no time from the driver).
    pose_t frame_at(double yaw, double t)
    {
        last_blobs_ = cap_blobs({0.0, yaw, 0.0, 0.0, 0.0, 0.0});
        frame_type f{};
        f.width = 640;
        f.height = 480;
        f.bloblist.num_blobs = static_cast<unsigned>(last_blobs_.size());
        f.bloblist.blobs = last_blobs_.data();
        f.counter = ++frame_counter_;
        f.time = t;
        EXPECT_EQ(ovx_int_update_pose(&f), 0);
        pose_t p = current();
        pose_t unfiltered{};
        EXPECT_TRUE(ovx_int_postprocess_axes(axes_, &p, &unfiltered));
        return p;
    }

    ovx_axes_t axes_ = nullptr;
};

TEST_F(FilterTiming, TheOneEuroFilterRunsOnTheFramesTimes)
{
    configure(k_cap_model, 0, k_one_euro_yaw);
    ovx_int_init_axes(&axes_, "Default");
    ASSERT_NE(axes_, nullptr);
    ovx_int_recenter_tracking();
    frame_at(0.0, 50.0); // the reference pose
    ovx_int_reset_filters();
    double t = 50.02;
    ovx_axes_test::PaperOneEuro ref(0.5, 0.05, 1.0);
    EXPECT_EQ(ref(frame_at(0.0, t).raw_yaw, t), current().raw_yaw) << "the first sample passes";
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> gap(0.004, 0.05);
    for (int i = 0; i < 120; ++i) {
        t += gap(rng);
        const double yaw = 20.0 * std::sin(3.0 * (t - 50.0));
        const pose_t p = frame_at(yaw, t);
        EXPECT_DOUBLE_EQ(ovx_int_tracking_pose_time(), t);
        const double want = ref(p.raw_yaw, t);
        ASSERT_NEAR(p.yaw, want, 1e-3) << "frame " << i << " at " << t;
    }
}

// A driver that gives no time: the pipeline stamps the frame as it arrives.
TEST_F(FilterTiming, AFrameWithoutATimeIsStampedOnArrival)
{
    configure(k_cap_model, 0);
    frame_at(0.0, 0.0);
    const double first = ovx_int_tracking_pose_time();
    EXPECT_GT(first, 0.0);
    frame_at(1.0, 0.0);
    EXPECT_GE(ovx_int_tracking_pose_time(), first);
    frame_at(2.0, 123.5);
    EXPECT_EQ(ovx_int_tracking_pose_time(), 123.5);
}

} // namespace
