// The centre that follows a still head: it takes out where the head rests near the centre at
// the profile's rate and no faster, leaves a head that looks aside and holds there alone, and
// never moves while the head does. Frames at 60 Hz carry their own times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "core/axes/axis.h"
#include "testing/scene/projection.h"
#include "tests/tracking/tracking_fixture.h"

namespace {

using ovx_scene::head_pose;
using ovx_tracking_test::cap_blobs;
using ovx_tracking_test::k_cap_model;
using ovx_tracking_test::TrackingTest;

constexpr double k_rate_hz = 60.0;

class AutoCentre : public TrackingTest {
  protected:
    void SetUp() override
    {
        configure(k_cap_model, 0);
        ovx_int_recenter_tracking();
        step(head_pose{});
    }
    void TearDown() override
    {
        ovx_int_set_auto_centre_rate(0.0f);
        TrackingTest::TearDown();
    }

    // One frame of the head at pose, 1/60 s after the previous one; the output pose.
    pose_t step(const head_pose& pose, float confidence = -1.0f)
    {
        blobs_ = cap_blobs(pose);
        frame_type f{};
        if (confidence >= 0.0f) {
            f.face.reported = 1;
            f.face.confidence = confidence;
        }
        f.width = 640;
        f.height = 480;
        f.bloblist = {3, blobs_.data()};
        f.counter = ++frame_counter_;
        f.time = 1.0 + frames_ / k_rate_hz;
        ++frames_;
        ovx_int_update_pose(&f);
        return current();
    }
    double now() const { return frames_ / k_rate_hz; }

    // Frames for seconds of the head along path (time from the start of this run); calls
    // check with each output and the path's time.
    pose_t run(double seconds, const std::function<head_pose(double)>& path,
               const std::function<void(const pose_t&, double)>& check = nullptr)
    {
        pose_t out{};
        const unsigned frames = static_cast<unsigned>(std::lround(seconds * k_rate_hz));
        for (unsigned n = 1; n <= frames; ++n) {
            const double t = n / k_rate_hz;
            out = step(path(t));
            if (check) {
                check(out, t);
            }
        }
        return out;
    }

    std::vector<blob_type> blobs_;
    unsigned frames_ = 0;
};

head_pose yawed(double yaw)
{
    head_pose p;
    p.yaw = yaw;
    return p;
}

// A quick move from the centre to target (within a frame), then held.
std::function<head_pose(double)> move_and_hold(const head_pose& target)
{
    return [target](double) { return target; };
}

struct rest_case {
    const char* name;
    float rate; // degrees per second
    head_pose rest;
};

class RestCase : public AutoCentre, public ::testing::WithParamInterface<rest_case> {};

// Still from the first frame on, the centre starts moving half a second later and takes the
// resting angle out at the rate, straight towards it, until none is left.
TEST_P(RestCase, RestingNearTheCentreIsTakenOutAtTheRate)
{
    const rest_case& c = GetParam();
    ovx_int_set_auto_centre_rate(c.rate);
    const double start = std::sqrt(c.rest.pitch * c.rest.pitch + c.rest.yaw * c.rest.yaw + c.rest.roll * c.rest.roll);
    const double still_from = 1.0 / k_rate_hz + 0.5;
    run(start / c.rate + still_from + 1.0, move_and_hold(c.rest), [&](const pose_t& p, double t) {
        const double left = std::max(0.0, start - c.rate * std::max(0.0, t - still_from));
        // Each axis keeps its share of the angle: the centre moves straight towards the rest.
        const double share = start > 0.0 ? left / start : 0.0;
        ASSERT_NEAR(p.raw_pitch, c.rest.pitch * share, 0.03 + c.rate / k_rate_hz) << "t " << t;
        ASSERT_NEAR(p.raw_yaw, c.rest.yaw * share, 0.03 + c.rate / k_rate_hz) << "t " << t;
        ASSERT_NEAR(p.raw_roll, c.rest.roll * share, 0.03 + c.rate / k_rate_hz) << "t " << t;
    });
    const pose_t end = current();
    EXPECT_NEAR(end.raw_yaw, 0.0, 0.01);
    EXPECT_NEAR(end.raw_pitch, 0.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rests, RestCase,
                         ::testing::Values(rest_case{"SlowYaw", 0.5f, {0, 4, 0, 0, 0, 0}},
                                           rest_case{"QuickYaw", 2.0f, {0, -4.5, 0, 0, 0, 0}},
                                           rest_case{"PitchAndRoll", 1.0f, {-3, 0, 2, 0, 0, 0}},
                                           rest_case{"AllThree", 1.0f, {2, -3.5, 1.5, 0, 0, 0}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A tracker whose zero creeps by 4 degrees over 20 s: with a rate above the creep the view
// stays within a fraction of a degree of the centre; off, it ends 4 degrees aside.
TEST_F(AutoCentre, SlowDriftIsTakenOut)
{
    const auto drift = [](double t) { return yawed(0.2 * t); };
    ovx_int_set_auto_centre_rate(0.5f);
    double worst = 0.0;
    const pose_t on = run(20.0, drift, [&](const pose_t& p, double t) {
        if (t > 2.0)
            worst = std::max(worst, std::fabs(static_cast<double>(p.raw_yaw)));
    });
    std::printf("drift of 4 degrees over 20 s at 0.5 deg/s: worst %.3f, last %.3f degrees\n", worst, on.raw_yaw);
    EXPECT_LT(worst, 0.3);

    ovx_int_set_auto_centre_rate(0.0f);
    ovx_int_recenter_tracking();
    step(head_pose{});
    const pose_t off = run(20.0, drift);
    EXPECT_NEAR(off.raw_yaw, 4.0, 0.05);
}

struct aside_case {
    const char* name;
    head_pose aside;
    double bound; // degrees the view may lose over the hold
};

class AsideCase : public AutoCentre, public ::testing::WithParamInterface<aside_case> {};

// A look at a side panel held for 3 s at 1 degree a second: beyond the near zone (5 degrees)
// the view stays where the head looks; within it (a glance of 4 degrees) the centre moves at
// most the rate times the still time, never more, so a glance held that long loses at most
// that much.
TEST_P(AsideCase, LookingAsideAndHoldingKeepsTheView)
{
    const aside_case& c = GetParam();
    ovx_int_set_auto_centre_rate(1.0f);
    const pose_t p = run(3.0, move_and_hold(c.aside));
    const double lost = std::max({std::fabs(p.raw_pitch - c.aside.pitch), std::fabs(p.raw_yaw - c.aside.yaw),
                                  std::fabs(p.raw_roll - c.aside.roll)});
    std::printf("%s held 3 s: the view moved %.3f degrees\n", c.name, lost);
    EXPECT_LE(lost, c.bound);
}

INSTANTIATE_TEST_SUITE_P(Glances, AsideCase,
                         ::testing::Values(aside_case{"Panel", {0, 25, 0, 0, 0, 0}, 0.01},
                                           aside_case{"Knee", {-15, 0, 0, 0, 0, 0}, 0.01},
                                           aside_case{"Mirror", {3, -5, 0, 0, 0, 0}, 0.01},
                                           aside_case{"JustBeyond", {0, 5.5, 0, 0, 0, 0}, 0.01},
                                           // 1 degree a second over the 2.5 s left after the
                                           // half second it takes to count as still.
                                           aside_case{"Glance", {0, 4, 0, 0, 0, 0}, 2.5 + 1.0 / k_rate_hz}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The head rests 4 degrees aside, then looks about around there (3 degrees either way, once a
// second): the centre holds still all the while, so the view follows the head exactly.
TEST_F(AutoCentre, MotionStopsIt)
{
    ovx_int_set_auto_centre_rate(2.0f);
    const auto moving = [](double t) { return yawed(4.0 + 3.0 * std::sin(2.0 * 3.141592653589793 * t)); };
    double worst = 0.0;
    run(5.0, moving, [&](const pose_t& p, double t) {
        worst = std::max(worst, std::fabs(p.raw_yaw - moving(t).yaw));
    });
    EXPECT_LT(worst, 0.01);
    // A slow pan across the centre, 3 degrees a second, is motion too (the turning points of a
    // slower scan are rests: within a degree for half a second).
    const auto panning = [](double t) { return yawed(-6.0 + 3.0 * t); };
    worst = 0.0;
    run(4.0, panning, [&](const pose_t& p, double t) {
        worst = std::max(worst, std::fabs(p.raw_yaw - panning(t).yaw));
    });
    std::printf("moving head: the centre moved at most %.4f degrees\n", worst);
    EXPECT_LT(worst, 0.01);
}

// A recentre takes the present pose as the reference: the centre moved before is forgotten.
TEST_F(AutoCentre, RecentreForgetsTheMovedCentre)
{
    ovx_int_set_auto_centre_rate(2.0f);
    const pose_t moved = run(4.0, move_and_hold(yawed(4.0)));
    ASSERT_NEAR(moved.raw_yaw, 0.0, 0.01);
    ovx_int_recenter_tracking();
    step(yawed(4.0));
    const pose_t p = step(yawed(6.0));
    EXPECT_NEAR(p.raw_yaw, 2.0, 0.05);
}

// A face tracker's frames move the centre only while it is sure of the face; an unsure frame
// makes the head count as still again only half a second later.
TEST_F(AutoCentre, OnlyTrustedFramesMoveIt)
{
    ovx_int_set_auto_centre_rate(1.0f);
    for (int n = 0; n < 30; ++n) {
        step(yawed(4.0), 1.0f);
    }
    const float before = current().raw_yaw;
    for (int n = 0; n < 120; ++n) {
        step(yawed(4.0), 0.3f); // two seconds unsure: held, nothing moves
    }
    EXPECT_EQ(current().raw_yaw, before);
    // The hold rule publishes the third agreeing frame; the head counts as still once more
    // half a second (30 frames) after it.
    for (int n = 0; n < 33; ++n) {
        step(yawed(4.0), 1.0f);
    }
    EXPECT_NEAR(current().raw_yaw, 4.0f, 0.02);
    for (int n = 0; n < 60; ++n) {
        step(yawed(4.0), 1.0f);
    }
    EXPECT_NEAR(current().raw_yaw, 4.0 - 1.0 * 60 / k_rate_hz, 0.04);
}

TEST_F(TrackingTest, ProfileGivesTheRate)
{
    home_.write_config("[Global]\nModel = \"M\"\n\n[M]\n" + k_cap_model +
                       "\n[Steady]\nTitle = \"Steady\"\nAuto-centre-rate = \"0.5\"\n"
                       "\n[Wild]\nTitle = \"Wild\"\nAuto-centre-rate = \"50\"\n"
                       "\n[Plain]\nTitle = \"Plain\"\n");
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    for (const auto& [profile, rate] : {std::pair{"Steady", 0.5f}, {"Wild", 10.0f}, {"Plain", 0.0f}}) {
        ovx_axes_t axes = nullptr;
        ovx_int_init_axes(&axes, profile);
        EXPECT_EQ(ovx_int_get_auto_centre_rate(axes), rate) << profile;
        ovx_int_close_axes(&axes);
    }
}

} // namespace
