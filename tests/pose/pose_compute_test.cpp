#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/pose/pose.h"
#include "testing/scene/projection.h"
#include "testing/support/log_capture.h"
#include "tests/pose/pose_test_support.h"

namespace {

using ovx_test::LogCapture;
using ovx_pose_test::use_methods;

// The worked example: the cap 130 x 80 x 100 with head centre 160 below and 50 behind, centred
// unrotated with its head centre at (0, 50, 700), then turned and moved.
class CapExample : public ovx_pose_test::CapSceneTest {
  protected:
    void SetUp() override {
        use_methods(false, false);
        CapSceneTest::SetUp();
    }
};

TEST_F(CapExample, RecoversTurnAndMove) {
    ASSERT_TRUE(pose_of({}, true));
    ASSERT_TRUE(pose_of({5, -10, 8, 20, -10, 30}, false));
    EXPECT_NEAR(pose_.pitch, 5, 0.01);
    EXPECT_NEAR(pose_.yaw, -10, 0.01);
    EXPECT_NEAR(pose_.roll, 8, 0.01);
    EXPECT_NEAR(pose_.tx, 20, 0.01);
    EXPECT_NEAR(pose_.ty, -10, 0.01);
    EXPECT_NEAR(pose_.tz, 30, 0.01);
}

TEST_F(CapExample, CenteringFrameIsZeroWhateverTheBlobs) {
    pose_of({}, true);
    for (const ovx_scene::head_pose hp : {ovx_scene::head_pose{12, -7, 3, 15, 9, -20}, ovx_scene::head_pose{}}) {
        pose_.pitch = pose_.yaw = pose_.roll = pose_.tx = pose_.ty = pose_.tz = 99;
        ASSERT_TRUE(pose_of(hp, true));
        for (float v : {pose_.pitch, pose_.yaw, pose_.roll, pose_.tx, pose_.ty, pose_.tz}) EXPECT_NEAR(v, 0, 1e-4);
    }
    // ...and later frames are relative to the latest centering.
    ASSERT_TRUE(pose_of({0, 10, 0, 0, 0, 0}, false));
    EXPECT_NEAR(pose_.yaw, 10, 0.01);
}

TEST_F(CapExample, WritesOnlyTheSixPoseFields) {
    pose_.counter = 77;
    pose_.raw_pitch = 1.5f;
    pose_.points_x[2] = -3.0f;
    ASSERT_TRUE(pose_of({}, true));
    EXPECT_EQ(pose_.counter, 77u);
    EXPECT_EQ(pose_.raw_pitch, 1.5f);
    EXPECT_EQ(pose_.points_x[2], -3.0f);
}

// Three blobs on one spot put all points on one ray: no triangle, no reference. (Blobs that are
// merely collinear are not degenerate: the triangle's plane then contains the camera, and the
// reconstruction still has a solution in that plane.)
TEST_F(CapExample, BlobsOnOneRayFailWithMessages) {
    ASSERT_TRUE(pose_of({}, true));
    std::array<blob_type, 3> line{{{10, 100, 5}, {10, 100, 5}, {10, 100, 5}}};
    const pose_t before = pose_;
    {
        LogCapture log;
        EXPECT_FALSE(ovx_int_pose_process_blobs({3, line.data()}, &pose_, true));
        EXPECT_NE(log.text().find("Couldn't center in new pose!\n"), std::string::npos) << log.text();
    }
    {
        LogCapture log;
        EXPECT_FALSE(ovx_int_pose_process_blobs({3, line.data()}, &pose_, false));
        EXPECT_NE(log.text().find("Couldn't determine the pose in new pose!\n"), std::string::npos) << log.text();
    }
    EXPECT_EQ(before.yaw, pose_.yaw);
    // The reference survives the failed centering.
    ASSERT_TRUE(pose_of({0, -6, 0, 0, 0, 0}, false));
    EXPECT_NEAR(pose_.yaw, -6, 0.01);
}

// With the two lower blobs of the cap on one spot the side points would share one ray, yet
// they are 130 apart: no distance of the top point fits, and no pose may be claimed.
TEST_F(CapExample, BlobsThatFitNoPoseFail) {
    ASSERT_TRUE(pose_of({}, true));
    std::array<blob_type, 3> merged{{{0, 150, 5}, {0, 40, 5}, {0, 40, 5}}};
    pose_.yaw = 42;
    LogCapture log;
    EXPECT_FALSE(ovx_int_pose_process_blobs({3, merged.data()}, &pose_, false));
    EXPECT_EQ(pose_.yaw, 42);
}

TEST_F(CapExample, FewerThanThreeBlobsFail) {
    auto proj = ovx_scene::project(scene_, {});
    EXPECT_FALSE(ovx_int_pose_process_blobs({2, proj.blobs.data()}, &pose_, true));
    EXPECT_FALSE(ovx_int_pose_process_blobs({3, nullptr}, &pose_, true));
}

} // namespace
