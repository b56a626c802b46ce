// The legacy reconstruction ("Legacy-pose-computation") re-takes the focal depth on every
// centering frame, and that depth stays for the iterative reconstruction too. These tests share
// that process-wide state, so they live in a program of their own and run in this order.
//
// Measured over pitch +-20, yaw +-30, roll +-15, translations -50/0/50: the legacy
// reconstruction is off by up to 18.5 degrees and 194 units for the cap (reference (0, 50, 700))
// and 10.1 degrees and 51 units for the clip (reference (0, -150, 1000)).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/pose/pose.h"
#include "testing/scene/projection.h"
#include "testing/support/log_capture.h"
#include "tests/pose/pose_test_support.h"

namespace {

using ovx_test::LogCapture;
using ovx_pose_test::use_methods;

class Legacy : public ovx_pose_test::CapSceneTest {
  protected:
    // The worked example through the default methods: exact only while the depth is 1000.
    double default_example_error() {
        use_methods(false, false);
        EXPECT_TRUE(pose_of({}, true));
        EXPECT_TRUE(pose_of({5, -10, 8, 20, -10, 30}, false));
        return std::fabs(pose_.yaw + 10) + std::fabs(pose_.tz - 30);
    }
};

// A centering frame the legacy reconstruction cannot scale must not leave a NaN depth behind:
// every later frame of either method would fail.
TEST_F(Legacy, A_FailedCenteringKeepsFocalDepth) {
    use_methods(true, false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::array<blob_type, 3> bad{{{nan, 150, 5}, {-60, 40, 5}, {60, 40, 5}}};
    EXPECT_FALSE(ovx_int_pose_process_blobs({3, bad.data()}, &pose_, true));
    EXPECT_LT(default_example_error(), 0.02);
}

TEST_F(Legacy, B_CenteringReplacesFocalDepthOfBothMethods) {
    ASSERT_LT(default_example_error(), 0.02);
    use_methods(true, false);
    ASSERT_TRUE(pose_of({}, true));
    ASSERT_TRUE(pose_of({}, false));
    for (float v : {pose_.pitch, pose_.yaw, pose_.roll, pose_.tx, pose_.ty, pose_.tz}) EXPECT_NEAR(v, 0, 1e-3);
    EXPECT_GT(default_example_error(), 0.5);
    ASSERT_TRUE(ovx_int_pose_init(scene_.model)); // a new model keeps the depth
    EXPECT_GT(default_example_error(), 0.5);
}

TEST_F(Legacy, C_ApproximateOnTheWorkedExample) {
    use_methods(true, false);
    ASSERT_TRUE(pose_of({}, true));
    ASSERT_TRUE(pose_of({5, -10, 8, 20, -10, 30}, false));
    const double worst = std::max({std::fabs(pose_.pitch - 5), std::fabs(pose_.yaw + 10), std::fabs(pose_.roll - 8)});
    EXPECT_GT(worst, 0.1);
    EXPECT_LT(worst, 5.0);
}

struct BoundCase {
    reflector_model_enum type;
    double max_angle, max_translation;
};

TEST_F(Legacy, D_WithinMeasuredBoundsOverInnerGrid) {
    use_methods(true, false);
    for (const BoundCase bc : {BoundCase{CAP, 19.0, 200.0}, BoundCase{CLIP, 10.5, 55.0}}) {
        ovx_scene::scene s;
        s.model = bc.type == CAP ? ovx_scene::default_cap() : ovx_scene::default_clip();
        s.reference.center = bc.type == CAP ? ovx_scene::point3{0, 50, 700} : ovx_scene::point3{0, -150, 1000};
        ASSERT_TRUE(ovx_int_pose_init(s.model));
        auto ref = ovx_scene::project(s, {});
        ASSERT_TRUE(ovx_int_pose_process_blobs(ref.bloblist(), &pose_, true)); // takes this scene's depth
        double worst_a = 0, worst_t = 0;
        int failed = 0;
        for (double p = -20; p <= 20; p += 5)
            for (double y = -30; y <= 30; y += 5)
                for (double r = -15; r <= 15; r += 5)
                    for (double t : {-50.0, 0.0, 50.0}) {
                        auto proj = ovx_scene::project(s, {p, y, r, t, -t, t});
                        pose_t out{};
                        if (!ovx_int_pose_process_blobs(proj.bloblist(), &out, false)) {
                            ++failed;
                            continue;
                        }
                        worst_a = std::max({worst_a, std::fabs(out.pitch - p), std::fabs(out.yaw - y),
                                            std::fabs(out.roll - r)});
                        worst_t = std::max({worst_t, std::fabs(out.tx - t), std::fabs(out.ty + t),
                                            std::fabs(out.tz - t)});
                    }
        EXPECT_EQ(failed, 0) << "model " << bc.type;
        EXPECT_LT(worst_a, bc.max_angle) << "model " << bc.type;
        EXPECT_LT(worst_t, bc.max_translation) << "model " << bc.type;
        EXPECT_GT(worst_a, 1.0) << "model " << bc.type << ": approximate, as it is meant to be";
    }
}

} // namespace
