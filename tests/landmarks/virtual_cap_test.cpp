// The landmark tracker hands the head's pose to the pose code as the images of a virtual cap.
// That only works if the three-point pose code recovers the pose from those images exactly,
// over every pose a face tracker follows and at webcam distances: the blob sort must keep the
// cap's points apart and the solver must pick the right one of its solutions. Checked on the
// ideal images of the grid, at arm's length and near the screen, through a 60-degree lens and
// through the pose code's own focal depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/pose/pose.h"
#include "core/prefs/landmark_prefs.h"
#include "core/prefs/pref_global.h"
#include "testing/scene/projection.h"
#include "testing/support/temp_home.h"

namespace {

// The pose code reads its computation switches from the configuration.
class VirtualCap : public testing::Test {
  protected:
    void SetUp() override {
        ovx_int_set_use_alter(false);
        ovx_int_set_use_oldrot(false);
    }
    ovx_test::TempHome home_;
};

struct Distance {
    const char* name;
    ovx_scene::point3 centre; // head centre at the reference, camera space (mm)
};

TEST_F(VirtualCap, ThreePointPoseRecoversEveryGridPoseExactly) {
    reflector_model_type cap{};
    ovx_int_landmark_cap(&cap);
    ASSERT_EQ(cap.type, CAP);
    ASSERT_TRUE(ovx_int_pose_init(cap));

    const Distance distances[] = {
        {"near", {0, -40, 450}}, {"arm's length", {0, -40, 750}}, {"far", {0, -40, 1500}}};
    for (const Distance& d : distances) {
        ovx_scene::scene s;
        s.model = cap;
        s.reference.center = d.centre;
        // The pose code sees blobs at its own focal depth: the core scales them to it.
        s.camera.focal = 1000.0;
        ovx_scene::projection ref = ovx_scene::project(s, {});
        pose_t pose{};
        ovx_int_pose_sort_blobs(ref.bloblist());
        ASSERT_TRUE(ovx_int_pose_process_blobs(ref.bloblist(), &pose, true)) << d.name;

        double worst_angle = 0, worst_shift = 0;
        unsigned poses = 0;
        for (int p = -20; p <= 20; p += 5)
            for (int y = -30; y <= 30; y += 5)
                for (int r = -20; r <= 20; r += 5)
                    for (int tx = -50; tx <= 50; tx += 50)
                        for (int ty = -50; ty <= 50; ty += 50)
                            for (int tz = -100; tz <= 100; tz += 100) {
                                const ovx_scene::head_pose hp{double(p), double(y), double(r),
                                                              double(tx), double(ty), double(tz)};
                                ovx_scene::projection pr = ovx_scene::project(s, hp);
                                ovx_int_pose_sort_blobs(pr.bloblist());
                                ASSERT_TRUE(ovx_int_pose_process_blobs(pr.bloblist(), &pose, false))
                                    << d.name << " p " << p << " y " << y << " r " << r;
                                worst_angle = std::max({worst_angle, std::fabs(pose.pitch - hp.pitch),
                                                        std::fabs(pose.yaw - hp.yaw),
                                                        std::fabs(pose.roll - hp.roll)});
                                worst_shift = std::max({worst_shift, std::fabs(pose.tx - hp.tx),
                                                        std::fabs(pose.ty - hp.ty),
                                                        std::fabs(pose.tz - hp.tz)});
                                ++poses;
                            }
        EXPECT_EQ(poses, 9u * 13 * 9 * 27);
        // Float blobs: a few thousandths of a pixel of rounding.
        EXPECT_LT(worst_angle, 0.01) << d.name;
        EXPECT_LT(worst_shift, 0.05) << d.name;
        std::printf("virtual cap at %s: worst %.5f degrees, %.5f mm over %u poses\n", d.name,
                    worst_angle, worst_shift, poses);
    }
}

} // namespace
