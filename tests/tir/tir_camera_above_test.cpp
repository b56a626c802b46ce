// A TrackIR 5 above the screen, looking 25 degrees down at a clip and at a cap: the real libtir
// over the replay transport plays stripe packets rendered from turn_schedule.h. A pure 30-degree
// turn leaks into pitch and roll until the placement is fitted from slow turns and written into
// Global; after that it leaks at most half a degree. The cap at 800 mm puts the side point
// turned away beyond the foot of its top point's perpendicular from a turn of about 28 degrees
// on, where the pose rests on the farther root of that point's ray.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/capture/cal.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "drivers/tir/replay/stimuli_writer.h"
#include "testing/scene/projection.h"
#include "testing/scene/turn_judge.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "tests/tir/firmware_files.h"

namespace {

using namespace std::chrono_literals;
namespace turns = ovx_scene::turns;

turns::TurnJudge* judge = nullptr;

int on_frame(camera_control_block* ccb, frame_type* f) {
    if (ovx_int_update_camera_pose(ccb, f) == 0 && f->counter <= turns::frames) {
        pose_t p{};
        ovx_int_tracking_get_pose(&p);
        judge->record(f->counter - 1, p);
    }
    return 0;
}

struct above_case {
    const char* name;
    bool cap;
};

class TirCameraAbove : public ::testing::TestWithParam<above_case> {};

TEST_P(TirCameraAbove, LeaksNoMoreOnceCalibrated) {
    const bool cap = GetParam().cap;
    ovx_test::TempHome home;
    const std::string model = cap ? "[Cap]\nModel-type = \"Cap\"\nCap-X = \"130\"\nCap-Y = \"80\"\nCap-Z = \"100\"\n"
                                    "Head-Y = \"160\"\nHead-Z = \"50\"\nActive = \"no\"\n"
                                  : "[Clip]\nModel-type = \"Clip\"\nClip-Y1 = \"40\"\nClip-Y2 = \"110\"\n"
                                    "Clip-Z1 = \"30\"\nClip-Z2 = \"50\"\nHead-X = \"-100\"\nHead-Y = \"-100\"\n"
                                    "Head-Z = \"50\"\nActive = \"no\"\n";
    home.write_config(std::string("[Global]\nInput = \"TrackIR\"\nModel = \"") + (cap ? "Cap" : "Clip") +
                      "\"\nAlign-translations = \"no\"\n\n[TrackIR]\nCapture-device = \"Tir\"\n\n" + model);
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    ovx_int_announce_model_change();
    ASSERT_TRUE(ovx_int_init_tracking());
    ovx_int_recenter_tracking();
    ovx_test::install_firmware(home.config_dir(), "tir5.fw.gz", 3000, 7);

    const ovx::replay::geometry g = ovx::replay::model_geometry(TIR5);
    ovx_scene::scene s;
    s.camera = ovx_scene::lens(g.width, g.height, 51.7); // the TrackIR 5's published lens
    s.model = cap ? ovx_scene::default_cap() : ovx_scene::default_clip();
    s.tilt = {25.0, 0.0, 0.0};
    // Where the camera sees each model around the middle of its image.
    s.reference.center = cap ? ovx_scene::point3{0.0, -120.0, 800.0} : ovx_scene::point3{40.0, 0.0, 700.0};
    std::vector<std::vector<ovx::replay::spot>> frames;
    for (unsigned n = 0; n < turns::frames; ++n) {
        const ovx_scene::projection p = ovx_scene::project(s, turns::pose_at(n));
        ASSERT_TRUE(p.visible) << "frame " << n;
        std::vector<ovx::replay::spot> spots;
        for (unsigned i = 0; i < p.count; ++i)
            spots.push_back({p.blobs[i].x, p.blobs[i].y, 3.5, 255});
        frames.push_back(spots);
    }
    const std::string stimuli = home.path() + "/rec" + ovx::replay::stimuli_suffix(TIR5);
    ASSERT_TRUE(ovx::replay::write_stimuli(stimuli, TIR5, frames));
    setenv("OVIX_DBG", "f", 1);
    setenv("OVIX_STIMULI", stimuli.c_str(), 1);

    auto j = std::make_unique<turns::TurnJudge>();
    judge = j.get();
    camera_control_block ccb{};
    ccb.device.category = tir;
    ovx_int_cal_prepare_run();
    std::thread tracking([&] { ovx_int_cal_run(&ccb, on_frame); });
    const auto end = std::chrono::steady_clock::now() + ovx_test::deadline(30s);
    while (!judge->done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    ovx_int_cal_shutdown();
    tracking.join();
    unsetenv("OVIX_DBG");
    unsetenv("OVIX_STIMULI");

    std::printf("TrackIR 5 25 degrees down at a %s: pure 30-degree turn leaks %.3f degrees before, %.3f after "
                "(yaw %.2f, %.2f); fit pitch %.3f roll %.3f over %u pairs, spread %.3f\n",
                GetParam().name, judge->leak_before, judge->leak_after, judge->yaw_before, judge->yaw_after, judge->fit.pitch,
                judge->fit.roll, judge->fit.pairs, judge->fit.spread);
    ASSERT_TRUE(judge->done());
    ASSERT_EQ(judge->result, OVX_CAMERA_FIT_OK);
    EXPECT_GT(judge->held_before, 5u);
    EXPECT_GT(judge->leak_before, 5.0);
    EXPECT_LE(judge->leak_after, 0.5);
    EXPECT_NEAR(judge->yaw_after, turns::turn_degrees, 0.5);
    EXPECT_NEAR(judge->fit.pitch, 25.0, 0.5);
    EXPECT_NEAR(judge->fit.roll, 0.0, 0.5);
    ovx_int_free_prefs();
}

INSTANTIATE_TEST_SUITE_P(Models, TirCameraAbove, ::testing::Values(above_case{"clip", false}, above_case{"cap", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
