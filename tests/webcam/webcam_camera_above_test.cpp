// A webcam above the screen, looking 25 degrees down at a clip of infrared points: libwc started
// by the core's entry points, frames rendered by the libv4l2 double along turn_schedule.h. A pure
// 30-degree turn leaks into pitch and roll until the placement is fitted from slow turns and
// written into Global; after that it leaks at most half a degree.
#include <array>
#include <cstdio>

#include <gtest/gtest.h>

#include "core/entry/ovlib_int.h"
#include "testing/scene/projection.h"
#include "testing/scene/render.h"
#include "testing/scene/turn_judge.h"
#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;
namespace turns = ovx_scene::turns;

struct TurnFeed {
    ovx_scene::scene scene;
    TurnFeed() {
        scene.camera = ovx_scene::webcam_lens();
        scene.spot_radius = 5.0;
        scene.model = ovx_scene::default_clip();
        scene.tilt = {25.0, 0.0, 0.0};
        scene.reference.center = {40.0, 0.0, 700.0};
    }
    static void render(void* self, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
        auto* feed = static_cast<TurnFeed*>(self);
        const ovx_scene::projection p = ovx_scene::project(feed->scene, turns::pose_at(sequence));
        std::array<ovx_scene::Spot, 3> spots{};
        for (unsigned i = 0; i < p.count; ++i)
            spots[i] = {p.blobs[i].x, p.blobs[i].y, p.pixels[i].radius, 255};
        ovx_scene::render_spots(spots.data(), p.count, w, h, grey);
    }
};

void on_frame(frame_type* frame, void* param) {
    if (frame->counter == 1)
        return; // the recentre asked before the start takes the first frame
    pose_t pose{};
    ovx_int_get_camera_update(&pose);
    static_cast<turns::TurnJudge*>(param)->record(frame->counter - 1, pose);
}

TEST_F(WebcamTest, CameraAboveTheScreenLeaksNoMoreOnceCalibrated) {
    WebcamConfig cfg;
    cfg.global = "Model = \"Clip1\"\nAlign-translations = \"no\"\n";
    cfg.extra = "\n[Clip1]\nModel-type = \"Clip\"\nClip-Y1 = \"40\"\nClip-Y2 = \"110\"\nClip-Z1 = \"30\"\n"
                "Clip-Z2 = \"50\"\nHead-X = \"-100\"\nHead-Y = \"-100\"\nHead-Z = \"50\"\n";
    configure(cfg);
    ovx_int_announce_model_change();

    const int cam = devices_.add_camera("video0", "UVC Camera");
    TurnFeed feed;
    for (unsigned n = 0; n < turns::frames; ++n)
        ASSERT_TRUE(ovx_scene::project(feed.scene, turns::pose_at(n)).visible) << "frame " << n;
    fakev4l2_set_source(cam, &TurnFeed::render, &feed);
    turns::TurnJudge judge;
    ovx_int_register_cbk(&on_frame, &judge, nullptr, nullptr);
    ASSERT_EQ(ovx_int_init(), 0);
    ovx_int_recenter();
    const bool enough = wait_until([&] { return judge.done(); }, 30s);
    ovx_int_shutdown();
    ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(enough);

    std::printf("webcam 25 degrees down: pure 30-degree turn leaks %.3f degrees before, %.3f after "
                "(yaw %.2f, %.2f); fit pitch %.3f roll %.3f over %u pairs, spread %.3f\n",
                judge.leak_before, judge.leak_after, judge.yaw_before, judge.yaw_after, judge.fit.pitch,
                judge.fit.roll, judge.fit.pairs, judge.fit.spread);
    ASSERT_EQ(judge.result, OVX_CAMERA_FIT_OK);
    EXPECT_GT(judge.held_before, 5u);
    EXPECT_GT(judge.leak_before, 5.0);
    EXPECT_LE(judge.leak_after, 0.5);
    EXPECT_NEAR(judge.yaw_after, turns::turn_degrees, 0.5);
    EXPECT_NEAR(judge.fit.pitch, 25.0, 0.5);
    EXPECT_NEAR(judge.fit.roll, 0.0, 0.5);
    float written = 0.0f;
    ASSERT_TRUE(ovx_int_get_key_flt("Global", "Camera-pitch", &written));
    EXPECT_FLOAT_EQ(written, static_cast<float>(judge.fit.pitch));
}

} // namespace
