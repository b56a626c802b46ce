/*
 * Checks which reflector models the pose code accepts and whether its reference maths gives back a
 * known movement. The PoseInit tests go through ovx_int_pose_init and look at its result, the
 * logged reason and the model flags. The PoseReference tests call the steps beneath it in the
 * order they depend on: ovx_int_get_cbase feeds ovx_int_center, and both feed ovx_int_get_pose.
 * The model set by ovx_int_pose_init is shared by the process, so a test that needs one sets it up
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/pose/pose.h"
#include "testing/scene/projection.h"
#include "testing/support/log_capture.h"
#include "tests/pose/pose_test_support.h"

namespace {

using ovx_test::LogCapture;

TEST(PoseInit, ZeroWidthCapIsRejected) {
    LogCapture log;
    EXPECT_FALSE(ovx_int_pose_init(ovx_scene::make_cap(0, 80, 100, 160, 50)));
    EXPECT_NE(log.text().find("Incorrect model dimmensions - can't create orthonormal base!\n"), std::string::npos);
}

TEST(PoseInit, CollinearClipIsRejected) {
    // Y2 = -Y1 Z2 / Z1 puts the lowest point on the line through the other two.
    LogCapture log;
    // With Y1 = 40, Z1 = 30 and Z2 = 60 the formula gives Y2 = -40 * 60 / 30 = -80.
    EXPECT_FALSE(ovx_int_pose_init(ovx_scene::make_clip(40, -80, 30, 60, -100, -100, 50)));
    EXPECT_NE(log.text().find("Incorrect model dimmensions"), std::string::npos);
}

TEST(PoseInit, HeadCentreInModelPlaneIsRejected) {
    LogCapture log;
    // A clip's three points all have x = 0, so a head centre with x = 0 falls into their plane.
    EXPECT_FALSE(ovx_int_pose_init(ovx_scene::make_clip(40, 110, 30, 50, 0, -100, 50)));
    EXPECT_NE(log.text().find("Head centre lies in the plane"), std::string::npos);
}

// A model that fails to set up must leave the previous one working.
TEST(PoseInit, FailedSetUpKeepsPreviousModel) {
    ovx_scene::scene s;
    s.model = ovx_scene::default_cap();
    ASSERT_TRUE(ovx_int_pose_init(s.model));
    pose_t pose{};
    auto ref = ovx_scene::project(s, {});
    // Centering makes this neutral view the reference; the later call passes false so that the
    // movement is measured against it.
    ASSERT_TRUE(ovx_int_pose_process_blobs(ref.bloblist(), &pose, true));
    LogCapture log;
    EXPECT_FALSE(ovx_int_pose_init(ovx_scene::make_clip(40, -80, 30, 60, -100, -100, 50)));
    log.text();
    EXPECT_FALSE(ovx_int_is_single_point());
    auto moved = ovx_scene::project(s, {5, -10, 8, 20, -10, 30});
    ASSERT_TRUE(ovx_int_pose_process_blobs(moved.bloblist(), &pose, false));
    EXPECT_NEAR(pose.yaw, -10, 0.01);
    EXPECT_NEAR(pose.tz, 30, 0.01);
}

TEST(PoseInit, OnePointModelFlags) {
    ASSERT_TRUE(ovx_int_pose_init(ovx_scene::default_cap()));
    EXPECT_FALSE(ovx_int_is_single_point());
    EXPECT_FALSE(ovx_int_is_face());
    // Each set-up replaces the flags of the one before. A face counts as single point too, and the
    // clip at the end shows that the flag is cleared again.
    ASSERT_TRUE(ovx_int_pose_init(ovx_scene::single_point_model()));
    EXPECT_TRUE(ovx_int_is_single_point());
    EXPECT_FALSE(ovx_int_is_face());
    ASSERT_TRUE(ovx_int_pose_init(ovx_scene::face_model()));
    EXPECT_TRUE(ovx_int_is_single_point());
    EXPECT_TRUE(ovx_int_is_face());
    ASSERT_TRUE(ovx_int_pose_init(ovx_scene::default_clip()));
    EXPECT_FALSE(ovx_int_is_single_point());
}

// Measuring the model's own points against the base built from them must give no rotation and no
// translation, and the centre must come back as hc.
TEST(PoseReference, ModelPointsAgainstOwnFrameGiveZeroPose) {
    const auto m = ovx_scene::default_cap();
    ASSERT_TRUE(ovx_int_pose_init(m));
    ovx_vector cbase, center;
    ovx_matrix tr;
    ASSERT_TRUE(ovx_int_get_cbase(m.p0, m.p1, m.p2, m.hc, cbase));
    ASSERT_TRUE(ovx_int_center(m.p0, m.p1, m.p2, cbase, center, tr));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(center[i], m.hc[i], 1e-12);
    double angles[3];
    ovx_vector trans;
    ASSERT_TRUE(ovx_int_get_pose(m.p0, m.p1, m.p2, cbase, center, tr, angles, trans));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(angles[i], 0, 1e-12);
        EXPECT_NEAR(trans[i], 0, 1e-12);
    }
}

TEST(PoseReference, CenterWritesCentreButKeepsTransformWhenSingular) {
    // The head centre in the triangle's plane (cbase z = 0) makes the point matrix singular.
    const ovx_vector p0{0, 0, 0}, p1{10, 0, 0}, p2{0, 10, 0}, cbase{1, 1, 0};
    // The sevens and the numbered matrix are markers: a changed entry shows that the call wrote
    // there.
    ovx_vector center{7, 7, 7};
    ovx_matrix tr{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    EXPECT_FALSE(ovx_int_center(p0, p1, p2, cbase, center, tr));
    EXPECT_NEAR(center[0], 1, 1e-12);
    EXPECT_NEAR(center[1], 1, 1e-12);
    EXPECT_EQ(tr[0][1], 2);
    EXPECT_EQ(tr[2][2], 9);

    // A degenerate triangle writes nothing.
    const ovx_vector q2{20, 0, 0};
    // p0, p1 and q2 all lie on the x axis, so they span no plane.
    ovx_vector untouched{7, 7, 7};
    EXPECT_FALSE(ovx_int_center(p0, p1, q2, cbase, untouched, tr));
    EXPECT_EQ(untouched[0], 7);
}

TEST(PoseReference, GetPoseMeasuresRigidMotion) {
    const auto m = ovx_scene::default_clip();
    ovx_vector cbase, center;
    ovx_matrix tr;
    ASSERT_TRUE(ovx_int_get_cbase(m.p0, m.p1, m.p2, m.hc, cbase));
    ASSERT_TRUE(ovx_int_center(m.p0, m.p1, m.p2, cbase, center, tr));
    const auto rot = ovx_scene::rotation(10, 20, -5);
    const double* pts[3] = {m.p0, m.p1, m.p2};
    ovx_vector moved[3];
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 3; ++r) {
            // Turns each point about the head centre, not the origin, then shifts it by (3, -4,
            // 5). The shift alone must therefore come back as the translation.
            moved[i][r] = m.hc[r] + (r == 0 ? 3.0 : r == 1 ? -4.0 : 5.0);
            for (int k = 0; k < 3; ++k) moved[i][r] += rot[r][k] * (pts[i][k] - m.hc[k]);
        }
    double angles[3];
    ovx_vector trans;
    ASSERT_TRUE(ovx_int_get_pose(moved[0], moved[1], moved[2], cbase, center, tr, angles, trans));
    // The angles come back in radians, while the rotation was given in degrees.
    EXPECT_NEAR(angles[0] * 180 / M_PI, 10, 1e-9);
    EXPECT_NEAR(angles[1] * 180 / M_PI, 20, 1e-9);
    EXPECT_NEAR(angles[2] * 180 / M_PI, -5, 1e-9);
    EXPECT_NEAR(trans[0], 3, 1e-9);
    EXPECT_NEAR(trans[1], -4, 1e-9);
    EXPECT_NEAR(trans[2], 5, 1e-9);
}

} // namespace
