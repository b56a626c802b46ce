// Accuracy of the pose from projected blobs, over grids of poses around the reference.
//
// Measured (default methods, 0.01 degree and 0.01 unit tolerances):
// - Cap at the worked example's reference (head centre at (0, 50, 700)), clip with the camera
//   above it (head centre at (0, -150, 1000)): exact over pitch +-20, yaw +-30, roll +-15 with
//   translations of -50, 0, 50 on each axis; the worst errors there are below 1e-4 degrees and
//   3e-4 units.
// - Beyond it, one axis at a time: the cap stays exact over pitch +-40, yaw +-54, roll +-30;
//   the clip over pitch -35 .. +35.5, yaw +-60, roll +-30.
// - Over the whole grid pitch +-40, yaw +-60, roll +-30 (steps of 5, no translation) the cap is
//   exact for 79 % of the 5525 poses and the clip for 68 %. Of the rest, most end without
//   convergence and are reported as failures (cap 1108, clip 1470); a few are answered wrongly
//   with success (cap 41, up to 1.1 degrees off; clip 247, up to 4 degrees). The cause is the
//   choice of the nearer of the two points on a ray: once a model edge from the anchor point
//   turns past perpendicular to the line of sight, the far point is the true one.
// - The placement matters for the clip: at the cap's reference (clip well above the optical
//   axis) its top edge meets that condition within pitch 15 and the inner grid is not exact.
// - Legacy reconstruction ("Legacy-pose-computation"): see pose_legacy_test.cpp.
//   Legacy rotation ("Legacy-rotation-computation") on the iterative points is as exact as the
//   default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/pose/pose.h"
#include "testing/scene/projection.h"
#include "tests/pose/pose_test_support.h"

namespace {

using ovx_pose_test::use_methods;

struct GridResult {
    int poses = 0;
    int exact = 0;
    int failed = 0;
    double worst_angle = 0;
    double worst_translation = 0;
    std::string worst_case;
};

struct Box {
    double pitch, yaw, roll, step, translation; // translation 0: none
};

ovx_scene::scene scene_for(reflector_model_enum type) {
    ovx_scene::scene s;
    if (type == CAP) {
        s.model = ovx_scene::default_cap();
        s.reference.center = {0, 50, 700};
    } else {
        s.model = ovx_scene::default_clip();
        s.reference.center = {0, -150, 1000};
    }
    return s;
}

GridResult run_grid(const ovx_scene::scene& s, const Box& box) {
    GridResult res;
    EXPECT_TRUE(ovx_int_pose_init(s.model));
    pose_t pose{};
    auto ref = ovx_scene::project(s, {});
    EXPECT_TRUE(ovx_int_pose_process_blobs(ref.bloblist(), &pose, true));
    const double t_step = box.translation > 0 ? box.translation : 1.0;
    for (double p = -box.pitch; p <= box.pitch + 1e-9; p += box.step)
        for (double y = -box.yaw; y <= box.yaw + 1e-9; y += box.step)
            for (double r = -box.roll; r <= box.roll + 1e-9; r += box.step)
                for (double tx = -box.translation; tx <= box.translation; tx += t_step)
                    for (double ty = -box.translation; ty <= box.translation; ty += t_step)
                        for (double tz = -box.translation; tz <= box.translation; tz += t_step) {
                            const ovx_scene::head_pose hp{p, y, r, tx, ty, tz};
                            auto proj = ovx_scene::project(s, hp);
                            pose_t out{};
                            ++res.poses;
                            if (!ovx_int_pose_process_blobs(proj.bloblist(), &out, false)) {
                                ++res.failed;
                                continue;
                            }
                            const double ea = std::max({std::fabs(out.pitch - p), std::fabs(out.yaw - y),
                                                        std::fabs(out.roll - r)});
                            const double et = std::max({std::fabs(out.tx - tx), std::fabs(out.ty - ty),
                                                        std::fabs(out.tz - tz)});
                            if (ea <= 0.01 && et <= 0.01) ++res.exact;
                            if (ea > res.worst_angle) {
                                res.worst_angle = ea;
                                res.worst_case = "pitch " + std::to_string(p) + " yaw " + std::to_string(y) +
                                                 " roll " + std::to_string(r) + " t " + std::to_string(tx) +
                                                 "," + std::to_string(ty) + "," + std::to_string(tz);
                            }
                            res.worst_translation = std::max(res.worst_translation, et);
                        }
    return res;
}

class Accuracy : public testing::TestWithParam<reflector_model_enum> {
  protected:
    void SetUp() override { use_methods(false, false); }
    void TearDown() override { use_methods(false, false); }
};

TEST_P(Accuracy, ExactOverInnerGrid) {
    const GridResult r = run_grid(scene_for(GetParam()), {20, 30, 15, 5, 50});
    EXPECT_EQ(r.poses, 9 * 13 * 7 * 27);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.exact, r.poses) << "worst " << r.worst_angle << " deg at " << r.worst_case;
    EXPECT_LT(r.worst_angle, 0.01);
    EXPECT_LT(r.worst_translation, 0.01);
}

struct AxisRange {
    int axis; // 0 pitch, 1 yaw, 2 roll
    double exact_to;
    double wrong_at; // 0: exact to the end of the outer region
};

// One axis at a time, both signs, up to the measured limit; and past it where the method breaks.
TEST_P(Accuracy, SingleAxisRangesBeyondInnerGrid) {
    const ovx_scene::scene s = scene_for(GetParam());
    const std::vector<AxisRange> ranges = GetParam() == CAP
        ? std::vector<AxisRange>{{0, 40, 0}, {1, 54, 56}, {2, 30, 0}}
        // The clip's pitch past 36 degrees puts a point on the farther root of its ray, which
        // the search of every root pair finds. Each pose here follows its mirror image (+v after
        // -v), not a nearby one; past 57 degrees another fit lies nearly as near the last pose as
        // the head's own, and no pose is given.
        : std::vector<AxisRange>{{0, 57, 60}, {1, 60, 0}, {2, 30, 0}};
    ASSERT_TRUE(ovx_int_pose_init(s.model));
    pose_t pose{};
    auto ref = ovx_scene::project(s, {});
    ASSERT_TRUE(ovx_int_pose_process_blobs(ref.bloblist(), &pose, true));
    auto error_at = [&](int axis, double v) {
        ovx_scene::head_pose hp;
        (axis == 0 ? hp.pitch : axis == 1 ? hp.yaw : hp.roll) = v;
        auto proj = ovx_scene::project(s, hp);
        pose_t out{};
        if (!ovx_int_pose_process_blobs(proj.bloblist(), &out, false)) return 1e9;
        return std::max({std::fabs(out.pitch - hp.pitch), std::fabs(out.yaw - hp.yaw),
                         std::fabs(out.roll - hp.roll), std::fabs(double{out.tx}), std::fabs(double{out.ty}),
                         std::fabs(double{out.tz})});
    };
    for (const auto& range : ranges) {
        for (double v = 0; v <= range.exact_to + 1e-9; v += 0.5) {
            EXPECT_LT(error_at(range.axis, v), 0.01) << "axis " << range.axis << " at " << v;
            EXPECT_LT(error_at(range.axis, -v), 0.01) << "axis " << range.axis << " at " << -v;
        }
        if (range.wrong_at > 0) {
            EXPECT_GT(std::max(error_at(range.axis, range.wrong_at), error_at(range.axis, -range.wrong_at)), 0.01)
                << "axis " << range.axis << " is exact further than measured";
        }
    }
}

TEST_P(Accuracy, OuterGridMostlyExactButNotEverywhere) {
    const GridResult r = run_grid(scene_for(GetParam()), {40, 60, 30, 5, 0});
    const double share = static_cast<double>(r.exact) / r.poses;
    EXPECT_GE(share, GetParam() == CAP ? 0.79 : 0.68);
    EXPECT_LT(r.exact, r.poses) << "the outer region is exact everywhere now: update the measured bounds";
}

TEST_P(Accuracy, LegacyRotationExactOverInnerGrid) {
    use_methods(false, true);
    const GridResult r = run_grid(scene_for(GetParam()), {20, 30, 15, 5, 50});
    EXPECT_EQ(r.exact, r.poses) << "worst " << r.worst_angle << " deg at " << r.worst_case;
}

INSTANTIATE_TEST_SUITE_P(CapAndClip, Accuracy, testing::Values(CAP, CLIP),
                         [](const testing::TestParamInfo<reflector_model_enum>& param_info) {
                             return std::string(param_info.param == CAP ? "Cap" : "Clip");
                         });

} // namespace
