// Infrared points to pose: libwc started by the core's entry points (ovx_int_init), the cap
// moving along the scene's trajectory in front of the camera double, and the raw pose of every
// frame compared with the truth.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/entry/ovlib_int.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "testing/scene/projection.h"
#include "testing/scene/render.h"
#include "testing/scene/trajectory.h"
#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

constexpr unsigned kRecentreFrame = 5; // frames before it show the reference pose
constexpr unsigned kFrames = 200;
// Worst raw errors measured over the path at the default threshold of 140, whose cut biases
// the blob centres by up to about 0.4 pixels (see the infrared test), through the webcam's own
// 60 degree lens: 0.34 degrees, and for the translations 1.35 model units sideways and 2.87 in
// depth, where the cap's image scale carries the whole signal (the head is 700 units away and
// moves +-40). Rendered at the pose code's focal depth of 1000 the same path gave 0.21, 0.72
// and 1.96: the real lens shows the cap at 0.55 times the size, and the same centre bias in
// pixels weighs nearly twice as much. The bounds leave some room over the measurement.
constexpr double kAngleBound = 0.5;
constexpr double kLateralBound = 1.8;
constexpr double kDepthBound = 3.8;

struct PoseFeed {
    ovx_scene::scene scene;
    PoseFeed() {
        // The webcam's own lens (60 degrees, the driver's default), which the core brings to
        // the pose code's focal depth.
        scene.camera = ovx_scene::webcam_lens();
        // Reflectors of 10 mm: 3.9 pixels radius at 700 mm through this lens, enough to stay
        // above the blob size limit at the default threshold.
        scene.spot_radius = 5.0;
        scene.model = ovx_scene::default_cap();
        scene.reference.center = {0.0, -190.0, 700.0};
    }
    // Frame n (from 0) shows the reference until the recentre has been taken, then the path.
    static ovx_scene::head_pose pose_of(unsigned sequence) {
        return sequence <= kRecentreFrame ? ovx_scene::head_pose{}
                                          : ovx_scene::trajectory_frame(sequence - kRecentreFrame, 30.0);
    }
    static void render(void* self, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
        auto* feed = static_cast<PoseFeed*>(self);
        const ovx_scene::projection p = ovx_scene::project(feed->scene, pose_of(sequence));
        std::array<ovx_scene::Spot, 3> spots{};
        for (unsigned i = 0; i < p.count; ++i)
            spots[i] = {p.blobs[i].x, p.blobs[i].y, p.pixels[i].radius, 255};
        ovx_scene::render_spots(spots.data(), p.count, w, h, grey);
    }
};

struct PoseLog {
    std::mutex mx;
    std::vector<std::pair<unsigned, pose_t>> poses; // frame counter, pose after that frame
};

void on_frame(frame_type* frame, void* param) {
    auto* log = static_cast<PoseLog*>(param);
    // The frame of kRecentreFrame + 1 (sequence kRecentreFrame) becomes the reference.
    if (frame->counter == kRecentreFrame)
        ovx_int_recenter();
    pose_t pose{};
    ovx_int_get_camera_update(&pose);
    std::lock_guard lock(log->mx);
    log->poses.emplace_back(frame->counter, pose);
}

TEST_F(WebcamTest, PoseFollowsTheCap) {
    WebcamConfig cfg;
    cfg.global = "Model = \"Cap1\"\nAlign-translations = \"no\"\n";
    cfg.extra = "\n[Cap1]\nModel-type = \"Cap\"\nCap-X = \"130\"\nCap-Y = \"80\"\nCap-Z = \"100\"\n"
                "Head-Y = \"160\"\nHead-Z = \"50\"\n";
    configure(cfg);
    ovx_int_announce_model_change();

    const int cam = devices_.add_camera("video0", "UVC Camera");
    PoseFeed feed;
    fakev4l2_set_source(cam, &PoseFeed::render, &feed);
    PoseLog log;
    ovx_int_register_cbk(&on_frame, &log, nullptr, nullptr);
    ASSERT_EQ(ovx_int_init(), 0);
    const bool enough = wait_until(
        [&] {
            std::lock_guard lock(log.mx);
            return log.poses.size() >= kFrames;
        },
        20s);
    ovx_int_shutdown();
    ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(enough);

    double worst_angle = 0.0;
    double worst_lateral = 0.0;
    double worst_depth = 0.0;
    unsigned checked = 0;
    for (const auto& [counter, pose] : log.poses) {
        if (counter <= kRecentreFrame + 1 || counter > kFrames)
            continue;
        const ovx_scene::head_pose t = PoseFeed::pose_of(counter - 1);
        const double angle = std::max({std::fabs(pose.raw_pitch - t.pitch),
                                       std::fabs(pose.raw_yaw - t.yaw),
                                       std::fabs(pose.raw_roll - t.roll)});
        const double lateral = std::max(std::fabs(pose.raw_tx - t.tx), std::fabs(pose.raw_ty - t.ty));
        const double depth = std::fabs(pose.raw_tz - t.tz);
        EXPECT_LT(angle, kAngleBound) << "frame " << counter << " pitch " << pose.raw_pitch << "/"
                                      << t.pitch << " yaw " << pose.raw_yaw << "/" << t.yaw
                                      << " roll " << pose.raw_roll << "/" << t.roll;
        EXPECT_LT(lateral, kLateralBound) << "frame " << counter << " tx " << pose.raw_tx << "/"
                                          << t.tx << " ty " << pose.raw_ty << "/" << t.ty;
        EXPECT_LT(depth, kDepthBound) << "frame " << counter << " tz " << pose.raw_tz << "/" << t.tz;
        worst_angle = std::max(worst_angle, angle);
        worst_lateral = std::max(worst_lateral, lateral);
        worst_depth = std::max(worst_depth, depth);
        ++checked;
    }
    EXPECT_GT(checked, kFrames / 2);
    std::printf("pose over %u frames: worst angle %.3f deg, sideways %.3f, depth %.3f units\n",
                checked, worst_angle, worst_lateral, worst_depth);
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
}

} // namespace
