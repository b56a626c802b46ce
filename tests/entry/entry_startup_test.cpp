// The first pose a host can read, before any frame was captured. Its own program: the pose
// record is process-wide and any earlier frame would change it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/entry/ovlib_int.h"
#include "core/prefs/prefs.h"
#include "testing/support/temp_home.h"

namespace {

TEST(CameraUpdate, BeforeAnyFrameEverythingIsZero)
{
    ovx_test::TempHome home;
    home.write_config("[Global]\nModel = \"M\"\n\n[M]\nModel-type = \"SinglePoint\"\n");
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    pose_t pose;
    std::memset(&pose, 0x5A, sizeof pose);
    pose.status = 3;
    EXPECT_EQ(ovx_int_get_camera_update(&pose), 0);
    EXPECT_EQ(pose.counter, 0u);
    EXPECT_EQ(pose.status, 3);
    for (float v : {pose.pitch, pose.yaw, pose.roll, pose.tx, pose.ty, pose.tz, pose.raw_pitch,
                    pose.raw_yaw, pose.raw_roll, pose.raw_tx, pose.raw_ty, pose.raw_tz}) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(pose.resolution_x, 0u);
    EXPECT_EQ(pose.points_s[0], 0.0f);
    ovx_int_free_prefs();
}

} // namespace
