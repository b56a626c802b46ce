// The installed header ovix.h on its own, as an application developer includes it: the record
// layout matches the library's, and the calls link against libovix and behave before init.
#include <ovix.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(PublicHeader, PoseRecordHasTheSharedLayout) {
    EXPECT_EQ(sizeof(pose_t), 100u);
    EXPECT_EQ(offsetof(pose_t, counter), 24u);
    EXPECT_EQ(offsetof(pose_t, status), 28u);
    EXPECT_EQ(offsetof(pose_t, held), 29u);
    EXPECT_EQ(offsetof(pose_t, confidence), 30u);
    EXPECT_EQ(offsetof(pose_t, resolution_x), 32u);
    EXPECT_EQ(offsetof(pose_t, raw_pitch), 40u);
    EXPECT_EQ(offsetof(pose_t, raw_tz), 60u);
    EXPECT_EQ(offsetof(pose_t, points_x), 64u);
    EXPECT_EQ(offsetof(pose_t, points_y), 76u);
    EXPECT_EQ(offsetof(pose_t, points_s), 88u);
    EXPECT_EQ(static_cast<int>(STOPPED), 3);
    EXPECT_EQ(static_cast<int>(ERROR), 4);
}

TEST(PublicHeader, CallsLinkAndAnswerBeforeInit) {
    EXPECT_EQ(ovx_get_tracking_state(), STOPPED);
    pose_t pose{};
    pose.counter = 77;
    EXPECT_EQ(ovx_get_pose_full(&pose), -1);
    EXPECT_EQ(pose.counter, 77u) << "untouched";
    float h = 1, p = 2, r = 3, x = 4, y = 5, z = 6;
    uint32_t c = 9;
    EXPECT_EQ(ovx_get_pose(&h, &p, &r, &x, &y, &z, &c), -1);
    EXPECT_EQ(c, 9u);
    EXPECT_EQ(ovx_is_holding(), -1);
    EXPECT_EQ(ovx_suspend(), -1);
    EXPECT_EQ(ovx_wakeup(), -1);
    EXPECT_EQ(ovx_shutdown(), -1);
}

} // namespace
