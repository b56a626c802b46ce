// The per-frame pipeline: blob positions, orientation correction, single- and three-point
// raw poses, the counter and the status byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testing/scene/projection.h"
#include "tests/tracking/tracking_fixture.h"

namespace {

using ovx_tracking_test::k_cap_model;
using ovx_tracking_test::k_face_model;
using ovx_tracking_test::k_single_model;
using ovx_tracking_test::cap_blobs;
using ovx_tracking_test::TrackingTest;


struct raw_pose {
    float pitch, yaw, roll, tx, ty, tz;
};

raw_pose raw_of(const pose_t& p)
{
    return {p.raw_pitch, p.raw_yaw, p.raw_roll, p.raw_tx, p.raw_ty, p.raw_tz};
}

class ThreePoint : public TrackingTest {
  protected:
    // Recentres on the reference pose, then computes the raw pose of `pose`.
    raw_pose track(const ovx_scene::head_pose& pose)
    {
        ovx_int_recenter_tracking();
        EXPECT_EQ(feed(640, 480, cap_blobs({})), 0);
        EXPECT_EQ(feed(640, 480, cap_blobs(pose)), 0);
        return raw_of(current());
    }
};

TEST_F(ThreePoint, TwoBlobsRefreshPositionsButKeepThePose)
{
    configure(k_cap_model, 0);
    const raw_pose before = track({5, -8, 3, 10, -6, 12});
    const uint32_t counter = current().counter;

    EXPECT_EQ(feed(320, 240, {{4.0f, 5.0f, 6}, {-7.0f, 8.0f, 9}}), 1);
    const pose_t p = current();
    EXPECT_EQ(p.resolution_x, 320u);
    EXPECT_EQ(p.resolution_y, 240u);
    EXPECT_EQ(p.points_x[0], 4.0f);
    EXPECT_EQ(p.points_y[0], 5.0f);
    EXPECT_EQ(p.points_s[0], 6.0f);
    EXPECT_EQ(p.points_x[1], -7.0f);
    EXPECT_EQ(p.points_y[1], 8.0f);
    EXPECT_EQ(p.points_s[1], 9.0f);
    EXPECT_EQ(p.points_x[2], 0.0f);
    EXPECT_EQ(p.points_y[2], 0.0f);
    EXPECT_EQ(p.points_s[2], 0.0f);
    EXPECT_EQ(p.raw_pitch, before.pitch);
    EXPECT_EQ(p.raw_tz, before.tz);
    EXPECT_EQ(p.counter, counter);
}

TEST_F(ThreePoint, NonFiniteBlobGivesNoPose)
{
    configure(k_cap_model, 0);
    track({});
    const uint32_t counter = current().counter;
    std::vector<blob_type> blobs = cap_blobs({});
    blobs[1].x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(feed(640, 480, blobs), 1);
    EXPECT_EQ(current().counter, counter);
}

TEST_F(ThreePoint, RecoversThePoseRoughly)
{
    configure(k_cap_model, 0);
    const raw_pose r = track({6, -9, 4, 12, -7, 15});
    // The reconstruction is the pose module's; here only that the pipeline passes it on with
    // the right meaning of each field.
    EXPECT_NEAR(r.pitch, 6.0f, 1.0f);
    EXPECT_NEAR(r.yaw, -9.0f, 1.0f);
    EXPECT_NEAR(r.roll, 4.0f, 1.0f);
}

TEST_F(ThreePoint, FromBehindNegatesPitchRollTxTz)
{
    const ovx_scene::head_pose pose{6, -9, 4, 12, -7, 15};
    configure(k_cap_model, 0);
    const raw_pose front = track(pose);
    configure(k_cap_model, ORIENT_FROM_BEHIND);
    const raw_pose behind = track(pose);
    ASSERT_GT(std::fabs(front.pitch), 1.0f);
    ASSERT_GT(std::fabs(front.tx), 1.0f);
    EXPECT_FLOAT_EQ(behind.pitch, -front.pitch);
    EXPECT_FLOAT_EQ(behind.yaw, front.yaw);
    EXPECT_FLOAT_EQ(behind.roll, -front.roll);
    EXPECT_FLOAT_EQ(behind.tx, -front.tx);
    EXPECT_FLOAT_EQ(behind.ty, front.ty);
    EXPECT_FLOAT_EQ(behind.tz, -front.tz);
}

TEST_F(ThreePoint, CounterCountsPosesAndStatusIsTheCallers)
{
    configure(k_cap_model, 0);
    const uint32_t start = current().counter;
    track({1, 2, 3, 4, 5, 6}); // two poses: the reference and the moved head
    EXPECT_EQ(feed(640, 480, {}), 1);
    EXPECT_EQ(feed(640, 480, cap_blobs({2, 1, 0, 0, 0, 0})), 0);
    const pose_t p = current(0xA5);
    EXPECT_EQ(p.counter, start + 3);
    EXPECT_EQ(p.status, 0xA5);
    // The host computes the outputs on its copy; the stored record keeps them at zero.
    EXPECT_EQ(p.pitch, 0.0f);
    EXPECT_EQ(p.tz, 0.0f);
}

// Three finite blobs on one spot: the pipeline passes them on, the pose computation finds no
// triangle in them and fails.
std::vector<blob_type> one_spot_blobs()
{
    return {{12.0f, 10.0f, 20}, {12.0f, 10.0f, 20}, {12.0f, 10.0f, 20}};
}
TEST_F(ThreePoint, RecentreSurvivesAFrameWithoutPoseAndTakesTheNextGoodOne)
{
    configure(k_cap_model, 0);
    const ovx_scene::head_pose moved{6, -9, 4, 12, -7, 15};
    const raw_pose against_old = track(moved);
    ASSERT_GT(std::fabs(against_old.yaw), 5.0f);

    ovx_int_recenter_tracking();
    const uint32_t counter = current().counter;
    ASSERT_EQ(feed(640, 480, one_spot_blobs()), 1);
    ASSERT_EQ(current().counter, counter) << "the frame without a triangle gave a pose";
    ASSERT_EQ(feed(640, 480, cap_blobs(moved)), 0);
    const raw_pose r = raw_of(current());
    // The moved head is the new reference, so it reads as the centre.
    EXPECT_NEAR(r.pitch, 0.0f, 0.5f);
    EXPECT_NEAR(r.yaw, 0.0f, 0.5f);
    EXPECT_NEAR(r.roll, 0.0f, 0.5f);
    EXPECT_NEAR(r.tx, 0.0f, 0.5f);
    EXPECT_NEAR(r.tz, 0.0f, 0.5f);
}

class SinglePoint : public TrackingTest {};

TEST_F(SinglePoint, PositionRelativeToTheRecentre)
{
    configure(k_single_model, 0);
    ovx_int_recenter_tracking();
    ASSERT_EQ(feed(640, 480, {{10.0f, 20.0f, 16}}), 0);
    EXPECT_EQ(current().raw_pitch, 0.0f);
    ASSERT_EQ(feed(640, 480, {{0.0f, 52.0f, 4}}), 0);
    const pose_t p = current();
    EXPECT_FLOAT_EQ(p.raw_pitch, 10.0f);
    EXPECT_FLOAT_EQ(p.raw_yaw, 3.125f);
    EXPECT_EQ(p.raw_roll, 0.0f);
    EXPECT_EQ(p.raw_tx, 0.0f);
    EXPECT_EQ(p.raw_ty, 0.0f);
    EXPECT_EQ(p.raw_tz, 0.0f); // only the face model reads distance from the size
}

TEST_F(SinglePoint, FaceSizeGivesDistanceAndBehindFlipsPitchAndDistance)
{
    struct row {
        int orientation;
        float pitch, yaw, tz;
    };
    for (const row& r : {row{0, 10.0f, 3.125f, 1000.0f}, row{ORIENT_FROM_BEHIND, -10.0f, 3.125f, -1000.0f}}) {
        SCOPED_TRACE(r.orientation);
        configure(k_face_model, r.orientation);
        ovx_int_recenter_tracking();
        ASSERT_EQ(feed(640, 480, {{10.0f, 20.0f, 16}}), 0);
        ASSERT_EQ(feed(640, 480, {{0.0f, 52.0f, 4}}), 0);
        const pose_t p = current();
        EXPECT_FLOAT_EQ(p.raw_pitch, r.pitch);
        EXPECT_FLOAT_EQ(p.raw_yaw, r.yaw);
        EXPECT_FLOAT_EQ(p.raw_tz, r.tz);
        // A blob of size 0 gives no distance.
        ASSERT_EQ(feed(640, 480, {{0.0f, 52.0f, 0}}), 0);
        EXPECT_EQ(current().raw_tz, 0.0f);
    }
}

TEST_F(SinglePoint, NoBlobOrNoWidthGivesNoPose)
{
    configure(k_single_model, 0);
    ovx_int_recenter_tracking();
    ASSERT_EQ(feed(640, 480, {{1.0f, 2.0f, 3}}), 0);
    const uint32_t counter = current().counter;
    EXPECT_EQ(feed(640, 480, {}), 1);
    EXPECT_EQ(feed(0, 480, {{1.0f, 2.0f, 3}}), 1);
    EXPECT_EQ(feed(640, 480, {{std::numeric_limits<float>::infinity(), 2.0f, 3}}), 1);
    EXPECT_EQ(current().counter, counter);
}

struct orientation_case {
    int orientation;
    float x, y;
};

class Orientation : public TrackingTest, public ::testing::WithParamInterface<orientation_case> {};

// The record keeps the blob as seen; the pipeline works on the corrected one.
TEST_P(Orientation, CorrectsBlobsAfterRecordingThem)
{
    const orientation_case& c = GetParam();
    configure(k_single_model, c.orientation);
    ASSERT_EQ(feed(640, 480, {{3.0f, 7.0f, 5}}), 0);
    EXPECT_EQ(last_blobs_[0].x, c.x);
    EXPECT_EQ(last_blobs_[0].y, c.y);
    const pose_t p = current();
    EXPECT_EQ(p.points_x[0], 3.0f);
    EXPECT_EQ(p.points_y[0], 7.0f);
}

INSTANTIATE_TEST_SUITE_P(Bits, Orientation,
                         ::testing::Values(orientation_case{ORIENT_NOP, 3, 7},
                                           orientation_case{ORIENT_FLIP_X, -3, 7},
                                           orientation_case{ORIENT_FLIP_Y, 3, -7},
                                           orientation_case{ORIENT_XCHG_XY, 7, 3},
                                           orientation_case{ORIENT_XCHG_XY | ORIENT_FLIP_X, -7, 3},
                                           orientation_case{ORIENT_XCHG_XY | ORIENT_FLIP_Y, 7, -3},
                                           orientation_case{7, -7, -3},
                                           orientation_case{ORIENT_FROM_BEHIND, 3, 7}));

TEST_F(TrackingTest, MissingModelFailsSetUpAndKeepsThePreviousModel)
{
    configure(k_single_model, 0);
    home_.write_config("[Global]\nModel = \"Nowhere\"\n");
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    ovx_int_announce_model_change();
    EXPECT_FALSE(ovx_int_init_tracking());
    // The change was taken: the next check does not retry, the single point stays in use.
    EXPECT_TRUE(ovx_int_check_pose());
    ovx_int_recenter_tracking();
    EXPECT_EQ(feed(640, 480, {{3.0f, 7.0f, 5}}), 0);
}

} // namespace
