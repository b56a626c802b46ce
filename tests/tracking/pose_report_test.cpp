// Frames that carry the pose a device measured itself (the UDP input): the pipeline passes the
// pose on exactly, takes it against the recentred reference as the three-point pose is taken,
// and refuses a pose that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/pose/math_utils.h"
#include "tests/tracking/tracking_fixture.h"

namespace {

using ovx_tracking_test::k_cap_model;
using ovx_tracking_test::TrackingTest;

struct Pose {
    double pitch, yaw, roll, tx, ty, tz;
};

class PoseReport : public TrackingTest {
  protected:
    void SetUp() override { configure(k_cap_model, 0); }
    int feed_pose(const Pose& p) {
        frame_type f{};
        f.pose = pose_report_type{1, p.pitch, p.yaw, p.roll, p.tx, p.ty, p.tz};
        f.counter = ++frame_counter_;
        return ovx_int_update_pose(&f);
    }
    static Pose raw() {
        const pose_t p = current();
        return {p.raw_pitch, p.raw_yaw, p.raw_roll, p.raw_tx, p.raw_ty, p.raw_tz};
    }
};

constexpr double deg = 3.14159265358979323846 / 180.0;

void expect_pose(const Pose& got, const Pose& want, double tolerance, const char* what) {
    EXPECT_NEAR(got.pitch, want.pitch, tolerance) << what;
    EXPECT_NEAR(got.yaw, want.yaw, tolerance) << what;
    EXPECT_NEAR(got.roll, want.roll, tolerance) << what;
    EXPECT_NEAR(got.tx, want.tx, tolerance) << what;
    EXPECT_NEAR(got.ty, want.ty, tolerance) << what;
    EXPECT_NEAR(got.tz, want.tz, tolerance) << what;
}

TEST_F(PoseReport, PassesAsSentUntilARecentre) {
    // Beyond the camera's range too: a yaw past 90 degrees keeps its own numbers.
    const Pose poses[] = {{12.5, -30.25, 4.0, 15.0, -20.0, 33.3},
                          {-60.0, 135.0, -170.0, -250.0, 90.0, -400.0},
                          {0.001, -0.002, 0.003, 0.004, -0.005, 0.006}};
    for (const Pose& p : poses) {
        const uint32_t before = current().counter;
        ASSERT_EQ(feed_pose(p), 0);
        EXPECT_EQ(current().counter, before + 1);
        // Only the float of the record rounds.
        expect_pose(raw(), p, 1e-4, "as sent");
        const pose_t rec = current();
        EXPECT_EQ(rec.held, 0);
        EXPECT_EQ(rec.confidence, 100);
        EXPECT_EQ(rec.points_s[0], 0.0f) << "no blobs";
    }
}

TEST_F(PoseReport, ARecentreTakesTheCurrentPoseAsReference) {
    const Pose centre{10.0, 20.0, -5.0, 30.0, -40.0, 50.0};
    const Pose later{14.0, 35.0, 2.0, 45.0, -10.0, 20.0};
    ASSERT_EQ(feed_pose({1, 2, 3, 4, 5, 6}), 0);
    ovx_int_recenter_tracking();
    ASSERT_EQ(feed_pose(centre), 0);
    expect_pose(raw(), {0, 0, 0, 0, 0, 0}, 1e-6, "at the centre");
    ASSERT_EQ(feed_pose(later), 0);
    const Pose r = raw();
    // Translation: the difference, in the sender's axes, as the camera path takes it.
    EXPECT_NEAR(r.tx, 15.0, 1e-4);
    EXPECT_NEAR(r.ty, 30.0, 1e-4);
    EXPECT_NEAR(r.tz, -30.0, 1e-4);
    // Rotation: R_rel R_centre = R_later, each from its Euler angles.
    ovx_matrix rel, c, l;
    ovx_int_euler_to_matrix(r.pitch * deg, r.yaw * deg, r.roll * deg, rel);
    ovx_int_euler_to_matrix(centre.pitch * deg, centre.yaw * deg, centre.roll * deg, c);
    ovx_int_euler_to_matrix(later.pitch * deg, later.yaw * deg, later.roll * deg, l);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double composed = rel[i][0] * c[0][j] + rel[i][1] * c[1][j] + rel[i][2] * c[2][j];
            EXPECT_NEAR(composed, l[i][j], 1e-6) << i << "," << j;
        }
    // A turn about one axis alone stays that turn.
    ovx_int_recenter_tracking();
    ASSERT_EQ(feed_pose({0, 10, 0, 0, 0, 0}), 0);
    ASSERT_EQ(feed_pose({0, 25, 0, 0, 0, 0}), 0);
    expect_pose(raw(), {0, 15, 0, 0, 0, 0}, 1e-4, "a pure yaw");
}

TEST_F(PoseReport, ANonFinitePoseChangesNothing) {
    const Pose good{1, 2, 3, 4, 5, 6};
    ASSERT_EQ(feed_pose(good), 0);
    const uint32_t counter = current().counter;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Pose bad[] = {{nan, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -inf}, {0, inf, 0, 0, 0, 0}};
    for (const Pose& b : bad) {
        EXPECT_EQ(feed_pose(b), 1);
        EXPECT_EQ(current().counter, counter);
        expect_pose(raw(), good, 1e-6, "kept");
    }
    // A recentre asked for meanwhile waits for the next finite pose.
    ovx_int_recenter_tracking();
    EXPECT_EQ(feed_pose(bad[0]), 1);
    ASSERT_EQ(feed_pose({7, 8, 9, 10, 11, 12}), 0);
    expect_pose(raw(), {0, 0, 0, 0, 0, 0}, 1e-6, "recentred on the next finite pose");
}

} // namespace
