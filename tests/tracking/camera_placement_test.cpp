// A camera that does not face the user level: the head's rotation and translation in the
// screen's axes once Camera-pitch, -yaw and -roll say how it sits, and the fit that finds pitch
// and roll from turns of the head. The scene places the camera, independently of the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/pose/camera_fit.h"
#include "testing/scene/projection.h"
#include "tests/tracking/tracking_fixture.h"

namespace {

using ovx_scene::head_pose;
using ovx_tracking_test::k_cap_model;
using ovx_tracking_test::TrackingTest;

ovx_scene::scene tilted_scene(const ovx_scene::camera_tilt& tilt)
{
    ovx_scene::scene s;
    s.model = ovx_scene::default_cap();
    s.tilt = tilt;
    // Where a camera above the screen sees the cap: around the middle of its image.
    s.reference.center = {0.0, -120.0, 1500.0};
    return s;
}

std::string placement_keys(const ovx_scene::camera_tilt& t)
{
    return "Camera-pitch = \"" + std::to_string(t.pitch) + "\"\nCamera-yaw = \"" + std::to_string(t.yaw) +
           "\"\nCamera-roll = \"" + std::to_string(t.roll) + "\"\n";
}

class Placement : public TrackingTest {
  public:
    void SetUp() override { ovx_int_set_auto_centre_rate(0.0f); }

    std::vector<blob_type> blobs(const head_pose& pose)
    {
        ovx_scene::projection pr = ovx_scene::project(scene_, pose);
        EXPECT_TRUE(pr.visible);
        return {pr.blobs.begin(), pr.blobs.begin() + pr.count};
    }
    void recentre()
    {
        ovx_int_recenter_tracking();
        ASSERT_EQ(feed(640, 480, blobs({})), 0);
    }
    pose_t track(const head_pose& pose)
    {
        EXPECT_EQ(feed(640, 480, blobs(pose)), 0);
        return current();
    }

    ovx_scene::scene scene_;
};

struct placement_case {
    const char* name;
    ovx_scene::camera_tilt tilt;
    head_pose pose; // in the screen's axes
};

class PlacementCase : public Placement, public ::testing::WithParamInterface<placement_case> {};

// With the camera's placement configured, the pose is the screen-axes truth; level, the same
// frames give the camera's view of it, which differs.
TEST_P(PlacementCase, PoseIsInTheScreensAxes)
{
    const placement_case& c = GetParam();
    scene_ = tilted_scene(c.tilt);
    configure(k_cap_model, 0, placement_keys(c.tilt) + "Align-translations = \"no\"\n");
    recentre();
    const pose_t p = track(c.pose);
    EXPECT_NEAR(p.raw_pitch, c.pose.pitch, 0.05);
    EXPECT_NEAR(p.raw_yaw, c.pose.yaw, 0.05);
    EXPECT_NEAR(p.raw_roll, c.pose.roll, 0.05);
    EXPECT_NEAR(p.raw_tx, c.pose.tx, 0.2);
    EXPECT_NEAR(p.raw_ty, c.pose.ty, 0.2);
    EXPECT_NEAR(p.raw_tz, c.pose.tz, 0.2);

    ovx_int_free_prefs();
    configure(k_cap_model, 0);
    recentre();
    const pose_t level = track(c.pose);
    const double off = std::max({std::fabs(level.raw_pitch - c.pose.pitch), std::fabs(level.raw_yaw - c.pose.yaw),
                                 std::fabs(level.raw_roll - c.pose.roll), std::fabs(level.raw_tx - c.pose.tx),
                                 std::fabs(level.raw_ty - c.pose.ty), std::fabs(level.raw_tz - c.pose.tz)});
    EXPECT_GT(off, 1.0) << "the case does not tell a placed camera from a level one";
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, PlacementCase,
    ::testing::Values(placement_case{"DownTurn", {25, 0, 0}, {0, 30, 0, 0, 0, 0}},
                      placement_case{"DownNodAndLean", {25, 0, 0}, {-12, 0, 0, 0, 20, -30}},
                      placement_case{"UpTilt", {-15, 0, 0}, {0, -20, 8, 15, 0, 0}},
                      placement_case{"RolledDown", {20, 0, 6}, {5, 25, -4, -10, 5, 10}},
                      placement_case{"TurnedAside", {10, 12, 0}, {0, 20, 0, 0, 0, 25}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A head turning slowly to either side, level, before a camera pitched down at it from near and
// far: every frame in which the camera sees the whole model gives the turn, none gives no pose.
// Seen from above, the cap's side point turned away passes beyond the foot of the perpendicular
// from its top point to that point's ray (from 15 degrees above at 1 m, a turn of 40 degrees;
// from 25 degrees at 800 mm, 30), where only the farther of the two points at the model's
// distance on that ray fits.
struct turn_case {
    const char* name;
    bool cap;
    double tilt;     // degrees down
    double distance; // of the head centre from the camera
    double bound;    // degrees, on every angle
};

class TurnCase : public Placement, public ::testing::WithParamInterface<turn_case> {};

TEST_P(TurnCase, EveryTurnSeenGivesItsPose)
{
    const turn_case& c = GetParam();
    scene_.model = c.cap ? ovx_scene::default_cap() : ovx_scene::default_clip();
    scene_.tilt = {c.tilt, 0.0, 0.0};
    // Where the camera sees the model around the middle of its image.
    scene_.reference.center = c.cap ? ovx_scene::point3{0.0, -120.0, c.distance}
                                    : ovx_scene::point3{40.0, 0.0, c.distance};
    const std::string clip_model = "Model-type = \"Clip\"\nClip-Y1 = \"40\"\nClip-Y2 = \"110\"\nClip-Z1 = \"30\"\n"
                                   "Clip-Z2 = \"50\"\nHead-X = \"-100\"\nHead-Y = \"-100\"\nHead-Z = \"50\"\n";
    configure(c.cap ? k_cap_model : clip_model, 0,
              placement_keys(c.tilt == 0.0 ? ovx_scene::camera_tilt{} : ovx_scene::camera_tilt{c.tilt, 0, 0}) +
                  "Align-translations = \"no\"\n");
    recentre();
    unsigned seen = 0;
    for (const double side : {-1.0, 1.0}) {
        for (int step = 0; step <= 20; ++step) {
            const head_pose pose{0.0, side * 2.0 * step, 0.0, 0.0, 0.0, 0.0};
            ovx_scene::projection pr = ovx_scene::project(scene_, pose);
            if (!pr.visible) break;
            ++seen;
            // Out of the model's order, as blob extraction finds them: the pipeline's sort
            // must tell the points apart from above too.
            ASSERT_EQ(feed(640, 480, {pr.blobs[2], pr.blobs[0], pr.blobs[1]}), 0) << "no pose at a turn of " << pose.yaw;
            const pose_t p = current();
            EXPECT_NEAR(p.raw_yaw, pose.yaw, c.bound) << pose.yaw;
            EXPECT_NEAR(p.raw_pitch, 0.0, c.bound) << pose.yaw;
            EXPECT_NEAR(p.raw_roll, 0.0, c.bound) << pose.yaw;
        }
    }
    EXPECT_GT(seen, 30u) << "the model leaves the image too soon to tell";
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TurnCase,
    ::testing::Values(turn_case{"CapLevel800", true, 0, 800, 0.05}, turn_case{"CapLevel600", true, 0, 600, 0.05},
                      turn_case{"CapDown15At600", true, 15, 600, 0.05},
                      turn_case{"CapDown15At1000", true, 15, 1000, 0.05},
                      turn_case{"CapDown25At600", true, 25, 600, 0.05},
                      turn_case{"CapDown25At800", true, 25, 800, 0.05},
                      turn_case{"CapDown25At1500", true, 25, 1500, 0.05},
                      turn_case{"CapDown35At800", true, 35, 800, 0.05},
                      turn_case{"CapDown35At1000", true, 35, 1000, 0.05},
                      turn_case{"CapDown35At600", true, 35, 600, 0.05},
                      turn_case{"CapDown35At1500", true, 35, 1500, 0.05},
                      turn_case{"ClipLevel800", false, 0, 800, 0.05},
                      turn_case{"ClipDown25At800", false, 25, 800, 0.05},
                      turn_case{"ClipDown35At800", false, 35, 800, 0.05},
                      turn_case{"ClipDown35At1500", false, 35, 1500, 0.05}),
    [](const auto& tested) { return std::string(tested.param.name); });

// From 35 degrees above at 600 mm the cap's blobs of a 10-degree turn also fit a pose 8.6
// degrees from the one before (rolled 7, nodded 3): reached in one frame from the rest, the turn
// is not told from that pose, and no pose beats a wrong one; reached over a few frames, it is.
TEST_F(Placement, ATurnThatFitsTwoPosesGivesNoneUnlessItWasFollowed)
{
    scene_.model = ovx_scene::default_cap();
    scene_.tilt = {35.0, 0.0, 0.0};
    scene_.reference.center = {0.0, -120.0, 600.0};
    configure(k_cap_model, 0, placement_keys({35.0, 0.0, 0.0}) + "Align-translations = \"no\"\n");
    recentre();
    const head_pose turned{0.0, 10.0, 0.0, 0.0, 0.0, 0.0};
    EXPECT_NE(feed(640, 480, blobs(turned)), 0) << "yaw " << current().raw_yaw << " pitch " << current().raw_pitch
                                                << " roll " << current().raw_roll;
    ASSERT_EQ(feed(640, 480, blobs({})), 0);
    for (double yaw = 2.0; yaw <= 10.0; yaw += 2.0) {
        ASSERT_EQ(feed(640, 480, blobs({0.0, yaw, 0.0, 0.0, 0.0, 0.0})), 0) << yaw;
        EXPECT_NEAR(current().raw_yaw, yaw, 0.05);
        EXPECT_NEAR(current().raw_roll, 0.0, 0.05);
    }
}

// Before any recentre the model's own frame, which faces the camera, is the reference: with the
// placement configured a head facing the screen level reads level, and its turns read as turns.
TEST_F(Placement, BeforeARecentreAHeadFacingTheScreenIsLevel)
{
    scene_ = tilted_scene({25.0, 0.0, 3.0});
    configure(k_cap_model, 0, placement_keys({25.0, 0.0, 3.0}));
    for (const head_pose& pose : {head_pose{}, head_pose{0, 20, 0, 0, 0, 0}, head_pose{-8, -15, 4, 0, 0, 0}}) {
        const pose_t p = track(pose);
        EXPECT_NEAR(p.raw_pitch, pose.pitch, 0.05) << pose.yaw;
        EXPECT_NEAR(p.raw_yaw, pose.yaw, 0.05) << pose.yaw;
        EXPECT_NEAR(p.raw_roll, pose.roll, 0.05) << pose.yaw;
    }
    // A recentre takes rotations between poses from then on.
    recentre();
    const pose_t p = track({0, 20, 0, 0, 0, 0});
    EXPECT_NEAR(p.raw_yaw, 20.0, 0.05);
    EXPECT_NEAR(p.raw_pitch, 0.0, 0.05);
    EXPECT_NEAR(p.raw_roll, 0.0, 0.05);
}

// Turns of the head left and right, looking level, in front of a camera pitched down and
// rolled a little, tracked with the configured placement; the poses the fit is given.
std::vector<double> turn_poses(Placement& t, double turn_degrees, double nod_degrees)
{
    std::vector<double> angles;
    for (int n = 0; n <= 240; ++n) {
        const double phase = n / 240.0 * 4.0 * 3.141592653589793;
        head_pose pose;
        pose.yaw = turn_degrees * std::sin(phase);
        // A head that nods a little as it turns, and now and then much more.
        pose.pitch = nod_degrees * std::sin(7.3 * phase + 1.0) + (n % 40 == 7 ? 3.0 * nod_degrees : 0.0);
        pose.tx = 10.0 * std::sin(phase);
        const pose_t p = t.track(pose);
        angles.insert(angles.end(), {p.raw_pitch, p.raw_yaw, p.raw_roll});
    }
    return angles;
}

struct fit_case {
    const char* name;
    ovx_scene::camera_tilt configured; // what the file says while the turns are taken
    double turn_degrees; // to either side
    double nod_degrees;
    double bound; // degrees, on pitch and roll
    int orientation = 0; // Camera-orientation: 8 mirrors the published poses, the fit undoes it
};

class FitCase : public Placement, public ::testing::WithParamInterface<fit_case> {};

TEST_P(FitCase, FindsPitchAndRollFromTurns)
{
    const fit_case& c = GetParam();
    const ovx_scene::camera_tilt truth{25.0, c.configured.yaw, 3.0};
    scene_ = tilted_scene(truth);
    configure(k_cap_model, c.orientation, placement_keys(c.configured));
    recentre();
    const std::vector<double> angles = turn_poses(*this, c.turn_degrees, c.nod_degrees);
    ovx_camera_fit fit{};
    ASSERT_EQ(ovx_int_fit_camera_placement(angles.data(), angles.size() / 3, c.configured.pitch,
                                           c.configured.yaw, c.configured.roll, (c.orientation & 8) != 0, &fit),
              OVX_CAMERA_FIT_OK);
    std::printf("%s: pitch %.3f roll %.3f (truth 25, 3), turn %.1f, spread %.2f over %u pairs\n", c.name,
                fit.pitch, fit.roll, fit.turn, fit.spread, fit.pairs);
    EXPECT_NEAR(fit.pitch, truth.pitch, c.bound);
    EXPECT_NEAR(fit.roll, truth.roll, c.bound);
    EXPECT_GT(fit.turn, 1.8 * c.turn_degrees);
}

INSTANTIATE_TEST_SUITE_P(Turns, FitCase,
                         // Nods of 1.5 degrees tilt the pairs' axes; what is left of them in
                         // the fit makes a 30-degree turn leak about half as much.
                         ::testing::Values(fit_case{"Level", {0, 0, 0}, 28.0, 0.0, 0.15},
                                           fit_case{"Nodding", {0, 0, 0}, 28.0, 1.5, 0.5},
                                           fit_case{"FromAnEarlierFit", {10, 0, -2}, 28.0, 0.0, 0.15},
                                           fit_case{"CameraTurnedAside", {0, 8, 0}, 28.0, 0.0, 0.15},
                                           fit_case{"FromBehind", {5, 0, 0}, 28.0, 0.0, 0.15, 8}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(CameraFit, RefusesTooLittleTurnAndScatteredAxes)
{
    std::vector<double> small;
    std::vector<double> scattered;
    for (int n = 0; n < 100; ++n) {
        small.insert(small.end(), {0.0, 8.0 * std::sin(n * 0.1), 0.0});
        // Rotations about every which axis: nodding, turning and tilting in turn.
        const double a = 25.0 * std::sin(n * 0.37);
        scattered.insert(scattered.end(), {n % 3 == 0 ? a : 0.0, n % 3 == 1 ? a : 0.0, n % 3 == 2 ? a : 0.0});
    }
    ovx_camera_fit fit{};
    EXPECT_EQ(ovx_int_fit_camera_placement(small.data(), 5, 0, 0, 0, false, &fit), OVX_CAMERA_FIT_TOO_FEW_POSES);
    EXPECT_EQ(ovx_int_fit_camera_placement(small.data(), 100, 0, 0, 0, false, &fit), OVX_CAMERA_FIT_TOO_LITTLE_TURN);
    EXPECT_NEAR(fit.turn, 16.0, 0.5);
    EXPECT_EQ(ovx_int_fit_camera_placement(scattered.data(), 100, 0, 0, 0, false, &fit), OVX_CAMERA_FIT_SCATTERED);
}

} // namespace
