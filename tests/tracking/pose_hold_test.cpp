// What the pipeline does with a face tracker's doubts: an unsure or faceless frame holds the
// pose; after a hold, or a jump no head makes between two frames, the pose moves only once
// consecutive trusted frames agree, and then straight to where the head is. Frames without a
// report (TrackIR, Wiimote) are trusted as before.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/scene/projection.h"
#include "tests/tracking/tracking_fixture.h"

namespace {

using ovx_scene::head_pose;
using ovx_tracking_test::k_cap_model;
using ovx_tracking_test::k_face_model;
using ovx_tracking_test::cap_blobs;
using ovx_tracking_test::TrackingTest;


head_pose turned(head_pose p, double yaw, double tx = 0.0)
{
    p.yaw += yaw;
    p.tx += tx;
    return p;
}

// The head where the tracker follows it before each case, and where it really is afterwards.
const head_pose k_before{5, -8, 3, 10, -6, 12};
const head_pose k_truth{4, 12, -3, 30, 10, -20};
// Poses a tracker gives while it finds the face again: far from the truth and from each other.
const head_pose k_wrong1{-15, -20, 10, -60, 40, 50};
const head_pose k_wrong2{12, 5, -12, 70, -30, 0};

void expect_pose_near(const pose_t& p, const head_pose& want)
{
    // The reconstruction's own error; the cases' poses lie tens of degrees and mm apart.
    EXPECT_NEAR(p.raw_pitch, want.pitch, 1.0);
    EXPECT_NEAR(p.raw_yaw, want.yaw, 1.0);
    EXPECT_NEAR(p.raw_roll, want.roll, 1.0);
    EXPECT_NEAR(p.raw_tx, want.tx, 2.0);
    EXPECT_NEAR(p.raw_ty, want.ty, 2.0);
    EXPECT_NEAR(p.raw_tz, want.tz, 2.0);
}

bool same_raw(const pose_t& a, const pose_t& b)
{
    return a.raw_pitch == b.raw_pitch && a.raw_yaw == b.raw_yaw && a.raw_roll == b.raw_roll &&
           a.raw_tx == b.raw_tx && a.raw_ty == b.raw_ty && a.raw_tz == b.raw_tz;
}

class Hold : public TrackingTest {
  protected:
    // A cap whose reference is the scene's straight pose, followed at k_before by a face
    // tracker that is sure of it.
    void SetUp() override
    {
        configure(k_cap_model, 0);
        ovx_int_recenter_tracking();
        ASSERT_EQ(feed(640, 480, cap_blobs({})), 0);
        ASSERT_EQ(sure(k_before), 0) << "a step a head makes is followed at once";
        ASSERT_EQ(current().held, 0);
    }

    int sure(const head_pose& p, float confidence = 1.0f)
    {
        return feed_reported(640, 480, cap_blobs(p), confidence);
    }

    // Feeds trusted frames at the poses; pattern has one letter per frame: 'h' the pose holds
    // (nothing new published, marked held), 'P' the frame's pose is published.
    void expect_pattern(const std::vector<head_pose>& poses, const std::string& pattern)
    {
        ASSERT_EQ(poses.size(), pattern.size());
        for (size_t i = 0; i < poses.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const pose_t before = current();
            const int rc = sure(poses[i]);
            const pose_t after = current();
            if (pattern[i] == 'h') {
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(after.counter, before.counter) << "a pose was published";
                EXPECT_TRUE(same_raw(after, before));
                EXPECT_EQ(after.held, 1);
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(after.counter, before.counter + 1);
                EXPECT_EQ(after.held, 0);
                expect_pose_near(after, poses[i]);
            }
            EXPECT_EQ(after.confidence, 100);
        }
    }
};

struct confidence_case {
    const char* name;
    float confidence;
    bool holds;
    uint8_t percent;
};

class HoldOnConfidence : public Hold, public ::testing::WithParamInterface<confidence_case> {};

TEST_P(HoldOnConfidence, BelowTheThresholdThePoseHoldsAndSaysSo)
{
    const confidence_case& c = GetParam();
    const pose_t before = current();
    const head_pose nearby = turned(k_before, 4.0);
    const int rc = sure(nearby, c.confidence);
    const pose_t after = current();
    EXPECT_EQ(after.confidence, c.percent);
    if (c.holds) {
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(after.counter, before.counter);
        EXPECT_TRUE(same_raw(after, before)) << "the last trusted pose stays published";
        EXPECT_EQ(after.held, 1);
    } else {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(after.counter, before.counter + 1);
        EXPECT_EQ(after.held, 0);
        expect_pose_near(after, nearby);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, HoldOnConfidence,
    ::testing::Values(confidence_case{"None", 0.0f, true, 0}, confidence_case{"Low", 0.3f, true, 30},
                      confidence_case{"JustBelow", 0.49f, true, 49},
                      confidence_case{"Negative", -0.5f, true, 0},
                      confidence_case{"NotANumber", std::numeric_limits<float>::quiet_NaN(), true, 0},
                      confidence_case{"AtTheThreshold", 0.5f, false, 50},
                      confidence_case{"Sure", 0.87f, false, 87},
                      confidence_case{"AboveOne", 1.5f, false, 100}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Hold, AReportedFrameWithoutAPoseHolds)
{
    const pose_t before = current();
    for (const std::vector<blob_type>& blobs :
         {std::vector<blob_type>{}, std::vector<blob_type>{{4.0f, 5.0f, 6}, {-7.0f, 8.0f, 9}}}) {
        EXPECT_EQ(feed_reported(640, 480, blobs, 0.9f), 1);
        const pose_t p = current();
        EXPECT_EQ(p.counter, before.counter);
        EXPECT_TRUE(same_raw(p, before));
        EXPECT_EQ(p.held, 1) << blobs.size() << " blobs";
        EXPECT_EQ(p.confidence, 90);
    }
}

TEST_F(Hold, FramesWithoutAReportAreTrustedAsBefore)
{
    // The jumps a face tracker's frames would have to confirm are followed at once.
    const head_pose far_off = turned(k_truth, 0.0, 120.0);
    for (const head_pose& p : {far_off, k_before, far_off}) {
        const uint32_t counter = current().counter;
        ASSERT_EQ(feed(640, 480, cap_blobs(p)), 0);
        const pose_t now = current();
        EXPECT_EQ(now.counter, counter + 1);
        EXPECT_EQ(now.held, 0);
        EXPECT_EQ(now.confidence, 100);
        expect_pose_near(now, p);
    }
    // A frame that gives no pose is no hold either.
    EXPECT_EQ(feed(640, 480, {{4.0f, 5.0f, 6}}), 1);
    EXPECT_EQ(current().held, 0);
    EXPECT_EQ(current().confidence, 100);
}

TEST_F(Hold, AFrameWithoutAReportEndsAHold)
{
    ASSERT_EQ(sure(k_before, 0.1f), 1);
    ASSERT_EQ(current().held, 1);
    ASSERT_EQ(feed(640, 480, cap_blobs(k_truth)), 0);
    EXPECT_EQ(current().held, 0);
    expect_pose_near(current(), k_truth);
}

struct sequence_case {
    const char* name;
    std::vector<head_pose> frames;
    const char* pattern;
};

class Regain : public Hold, public ::testing::WithParamInterface<sequence_case> {};

TEST_P(Regain, NeedsAnAgreeingRunAndLandsOnTheTruePose)
{
    ASSERT_EQ(sure(k_before, 0.2f), 1) << "the face is lost for a while";
    ASSERT_EQ(feed_reported(640, 480, {}, 0.0f), 1);
    expect_pattern(GetParam().frames, GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Regain,
    ::testing::Values(
        sequence_case{"ThreeAgreeing", {k_truth, k_truth, k_truth}, "hhP"},
        sequence_case{"WrongPosesFirst", {k_wrong1, k_wrong2, k_truth, k_truth, k_truth}, "hhhhP"},
        sequence_case{"AWrongPoseStartsTheRunAgain", {k_truth, k_truth, k_wrong1, k_truth, k_truth, k_truth},
                      "hhhhhP"},
        sequence_case{"EvenWhereThePoseWasHeld", {k_before, k_before, k_before}, "hhP"},
        sequence_case{"ASteadyTurnAgrees", {k_truth, turned(k_truth, 3.0), turned(k_truth, 6.0)}, "hhP"},
        // A face sliding back into view at about a metre a second moves 30 mm a frame.
        sequence_case{"ASteadySlideAgrees",
                      {turned(k_truth, 0.0, -60.0), turned(k_truth, 0.0, -30.0), k_truth}, "hhP"},
        sequence_case{"ABackAndForthDoesNotAgree",
                      {k_truth, turned(k_truth, 0.0, 30.0), k_truth, turned(k_truth, 0.0, 30.0), k_truth}, "hhhhh"},
        sequence_case{"LargeStepsDoNotAgree",
                      {k_truth, turned(k_truth, 10.0), turned(k_truth, 0.0, 30.0), turned(k_truth, 0.0, 30.0),
                       turned(k_truth, 0.0, 30.0)},
                      "hhhhP"},
        sequence_case{"FollowsAtOnceOnceRegained", {k_truth, k_truth, k_truth, turned(k_truth, 5.0)}, "hhPP"}),
    [](const auto& row) { return std::string(row.param.name); });

class Spike : public Hold, public ::testing::WithParamInterface<sequence_case> {};

TEST_P(Spike, IsPublishedOnlyWhenTheNextFramesConfirmIt)
{
    expect_pattern(GetParam().frames, GetParam().pattern);
}

const head_pose k_spike = turned(k_before, 30.0);
const head_pose k_far = turned(k_before, 0.0, 100.0);

INSTANTIATE_TEST_SUITE_P(
    Sequences, Spike,
    ::testing::Values(
        sequence_case{"OneFrameIsDropped", {k_spike, turned(k_before, 2.0)}, "hP"},
        sequence_case{"OneFrameFarAwayIsDropped", {k_far, k_before}, "hP"},
        sequence_case{"TwoDifferentSpikes", {k_spike, k_far, turned(k_before, -2.0)}, "hhP"},
        sequence_case{"AConfirmedJumpIsFollowed", {k_far, k_far, k_far}, "hhP"},
        sequence_case{"StepsAHeadMakesAreFollowed",
                      {turned(k_before, 20.0), turned(k_before, 0.0), turned(k_before, 0.0, 70.0)}, "PPP"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Hold, ARecentreAskedWhileHeldIsTakenByTheFrameThatMovesThePose)
{
    const head_pose seat = turned(k_truth, 0.0);
    ASSERT_EQ(sure(k_before, 0.1f), 1);
    ovx_int_recenter_tracking();
    // Neither unsure frames nor the unconfirmed poses of the run take the new reference.
    ASSERT_EQ(sure(seat, 0.1f), 1);
    ASSERT_EQ(feed_reported(640, 480, {}, 0.9f), 1);
    ASSERT_EQ(sure(k_wrong1), 1);
    ASSERT_EQ(sure(seat), 1);
    ASSERT_EQ(sure(seat), 1);
    ASSERT_EQ(sure(seat), 0);
    expect_pose_near(current(), {}); // where the head was at the recentre reads as the centre
    ASSERT_EQ(sure(turned(seat, 4.0)), 0);
    EXPECT_NEAR(current().raw_yaw, 4.0f, 0.5f) << "measured from the recentred seat";
}

TEST_F(Hold, ARecentreWhileFollowingIsTakenByTheNextFrame)
{
    // The frame is measured against the old reference first: a wrong pose cannot become the
    // new centre.
    ovx_int_recenter_tracking();
    ASSERT_EQ(sure(k_spike), 1);
    ASSERT_EQ(sure(k_truth), 0);
    expect_pose_near(current(), {});
    ASSERT_EQ(sure(turned(k_truth, -3.0)), 0);
    EXPECT_NEAR(current().raw_yaw, -3.0f, 0.5f);
}

TEST_F(TrackingTest, AFaceTrackersFirstPosesMustAgreeAfterSetUp)
{
    configure(k_cap_model, 0);
    ovx_int_recenter_tracking();
    ASSERT_EQ(feed(640, 480, cap_blobs({})), 0);
    // A new run sets tracking up again (the model stays): what the previous run followed
    // vouches for nothing.
    ASSERT_TRUE(ovx_int_init_tracking());
    const uint32_t counter = current().counter;
    EXPECT_EQ(feed_reported(640, 480, cap_blobs(k_wrong1), 1.0f), 1);
    EXPECT_EQ(feed_reported(640, 480, cap_blobs({}), 1.0f), 1);
    EXPECT_EQ(feed_reported(640, 480, cap_blobs({}), 1.0f), 1);
    EXPECT_EQ(current().counter, counter);
    EXPECT_EQ(current().held, 1);
    EXPECT_EQ(feed_reported(640, 480, cap_blobs({}), 1.0f), 0);
    expect_pose_near(current(), {});
    EXPECT_EQ(current().held, 0);
}

// The cascade tracker's single point goes through the same rule.
TEST_F(TrackingTest, ASinglePointFaceHoldsAndRegainsTheSameWay)
{
    configure(k_face_model, 0);
    ovx_int_recenter_tracking();
    for (int i = 0; i < 3; ++i) {
        feed_reported(640, 480, {{10.0f, 20.0f, 16}}, 1.0f);
    }
    ASSERT_EQ(current().held, 0);
    const pose_t followed = current();
    EXPECT_EQ(feed_reported(640, 480, {{200.0f, 20.0f, 16}}, 0.1f), 1);
    EXPECT_EQ(current().held, 1);
    EXPECT_EQ(current().confidence, 10);
    EXPECT_EQ(feed_reported(640, 480, {{0.0f, 52.0f, 4}}, 1.0f), 1);
    EXPECT_EQ(feed_reported(640, 480, {{0.0f, 52.0f, 4}}, 1.0f), 1);
    EXPECT_TRUE(same_raw(current(), followed));
    EXPECT_EQ(feed_reported(640, 480, {{0.0f, 52.0f, 4}}, 1.0f), 0);
    EXPECT_EQ(current().held, 0);
    EXPECT_FLOAT_EQ(current().raw_pitch, 10.0f);
    EXPECT_FLOAT_EQ(current().raw_yaw, 3.125f);
}

} // namespace
