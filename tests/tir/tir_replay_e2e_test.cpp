// Every camera model from capture to blobs without hardware: the capture layer loads the real
// driver library libtir, which loads the replay transport (OVIX_DBG=f); the simulated camera
// plays a stimuli file written from a scene trajectory, and the blobs of every delivered frame
// must lie on the trajectory's truth. Pause, resume and shutdown are requested mid-stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/capture/cal.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "drivers/tir/replay/stimuli_writer.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "tests/tir/firmware_files.h"

namespace {

using namespace std::chrono_literals;
using ovx::replay::spot;

constexpr unsigned kFrames = 90;
constexpr double kSpotRadius = 3.5;

struct model_case {
    const char* name;
    dev_found model;
    const char* firmware; // null: the model needs none
    // Largest distance of a blob from its truth. Runs without intensities sample the disc's
    // edge on the pixel grid (a finer grid for the half-column cameras); TIR5 records weigh the
    // pixels by the spot's profile.
    double bound;
    // Largest errors of the tracked pose against the trajectory; the small sensors see the
    // cap from farther away, where a blob error weighs more, above all in depth.
    double angle_bound;       // degrees
    double translation_bound; // model units
};

std::vector<std::vector<spot>> truth;
std::vector<ovx_scene::head_pose> truth_poses;

// Shared with the tracking thread.
std::atomic<unsigned> frames_seen{0};
std::mutex result_mx;
double max_error = 0.0;
unsigned bad_frames = 0; // frames without exactly three blobs near the truth
std::string first_bad;
double max_angle_error = 0.0;       // degrees
double max_translation_error = 0.0; // model units
unsigned poses = 0;

int on_frame(camera_control_block* ccb, frame_type* f) {
    const auto& expected = truth[(f->counter - 1) % truth.size()];
    std::lock_guard<std::mutex> lock(result_mx);
    if (f->bloblist.num_blobs != expected.size()) {
        if (bad_frames++ == 0)
            first_bad = "frame " + std::to_string(f->counter) + ": " + std::to_string(f->bloblist.num_blobs) + " blobs";
    } else {
        for (const spot& s : expected) {
            double best = 1e9;
            for (unsigned i = 0; i < f->bloblist.num_blobs; ++i)
                best = std::min(best, std::hypot(f->bloblist.blobs[i].x - s.x, f->bloblist.blobs[i].y - s.y));
            max_error = std::max(max_error, best);
        }
        // The tracking pipeline on the same frame; the first frame is the reference pose.
        const ovx_scene::head_pose& t = truth_poses[(f->counter - 1) % truth_poses.size()];
        if (ovx_int_update_camera_pose(ccb, f) == 0 && f->counter > 1) {
            pose_t p{};
            ovx_int_tracking_get_pose(&p);
            ++poses;
            for (const double e : {p.raw_pitch - t.pitch, p.raw_yaw - t.yaw, p.raw_roll - t.roll})
                max_angle_error = std::max(max_angle_error, std::fabs(e));
            for (const double e : {p.raw_tx - t.tx, p.raw_ty - t.ty, p.raw_tz - t.tz})
                max_translation_error = std::max(max_translation_error, std::fabs(e));
        }
    }
    frames_seen.fetch_add(1);
    return 0;
}

template <class Pred> bool wait_until(Pred pred, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + ovx_test::deadline(limit);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The manufacturer's horizontal fields of view (SmartNav 3 and 4 taken as TrackIR 3 and 4).
double published_fov(dev_found model) {
    switch (model) {
    case TIR4:
    case SMARTNAV4: return 46.0;
    case TIR5:
    case TIR5V2: return 51.7;
    default: return 33.0;
    }
}

// The trajectory as the model's own lens sees it. Each model sees the head from the distance
// at which its focal length shows the cap as large as a 640-pixel camera of focal length 1000
// does from 700, which keeps the cap at the same place in every image.
std::vector<std::vector<spot>> scene_frames(dev_found model) {
    const ovx::replay::geometry g = ovx::replay::model_geometry(model);
    ovx_scene::scene s;
    s.camera = ovx_scene::lens(g.width, g.height, published_fov(model));
    s.model = ovx_scene::default_cap();
    // The cap sits 160 above the head centre; this reference keeps the cap, not the head
    // centre, around the middle of the image.
    s.reference.center = {0.0, -160.0, 700.0 * 640.0 / g.width * s.camera.focal / 1000.0};
    std::vector<std::vector<spot>> frames;
    truth_poses.clear();
    for (unsigned n = 0; n < kFrames; ++n) {
        truth_poses.push_back(ovx_scene::trajectory_frame(n));
        const ovx_scene::projection p = ovx_scene::project(s, truth_poses.back());
        EXPECT_TRUE(p.visible) << "frame " << n;
        std::vector<spot> spots;
        for (unsigned i = 0; i < p.count; ++i)
            spots.push_back({p.blobs[i].x, p.blobs[i].y, kSpotRadius, 255});
        frames.push_back(spots);
    }
    return frames;
}

class TirReplay : public ::testing::TestWithParam<model_case> {
  protected:
    void SetUp() override {
        home_ = std::make_unique<ovx_test::TempHome>();
        home_->write_config("[Global]\nInput = \"TrackIR\"\nModel = \"Cap\"\n\n[TrackIR]\n"
                            "Capture-device = \"Tir\"\n\n[Cap]\nModel-type = \"Cap\"\nCap-X = \"130\"\n"
                            "Cap-Y = \"80\"\nCap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n"
                            "Active = \"no\"\n");
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ovx_int_announce_model_change();
        ASSERT_TRUE(ovx_int_init_tracking());
        ovx_int_recenter_tracking();
        if (GetParam().firmware != nullptr)
            ovx_test::install_firmware(home_->config_dir(), GetParam().firmware, 3000, 7);
        const std::string stimuli = home_->path() + "/rec" + ovx::replay::stimuli_suffix(GetParam().model);
        truth = scene_frames(GetParam().model);
        ASSERT_TRUE(ovx::replay::write_stimuli(stimuli, GetParam().model, truth));
        setenv("OVIX_DBG", "f", 1);
        setenv("OVIX_STIMULI", stimuli.c_str(), 1);
        frames_seen = 0;
        max_error = 0.0;
        bad_frames = 0;
        first_bad.clear();
        max_angle_error = max_translation_error = 0.0;
        poses = 0;
    }
    void TearDown() override {
        unsetenv("OVIX_DBG");
        unsetenv("OVIX_STIMULI");
        ovx_int_free_prefs();
        home_.reset();
    }
    std::unique_ptr<ovx_test::TempHome> home_;
};

TEST_P(TirReplay, TracksTrajectoryThroughPauseResumeAndShutdown) {
    camera_control_block ccb{};
    ccb.device.category = tir;
    std::atomic<int> run_result{-2};
    ovx_int_cal_prepare_run();
    std::thread tracking([&] { run_result = ovx_int_cal_run(&ccb, on_frame); });

    const bool streamed = wait_until([] { return frames_seen >= kFrames / 2; });
    ovx_int_cal_suspend();
    const bool paused = wait_until([] { return ovx_int_cal_get_state() == PAUSED; });
    const unsigned at_pause = frames_seen;
    std::this_thread::sleep_for(100ms);
    const unsigned during_pause = frames_seen - at_pause;
    ovx_int_cal_wakeup();
    // Past the end of the file: the recording loops.
    const bool resumed = wait_until([] { return frames_seen >= kFrames + 20; });
    ovx_int_cal_shutdown();
    tracking.join();

    EXPECT_TRUE(streamed && paused && resumed) << streamed << paused << resumed;
    EXPECT_EQ(run_result, 0);
    EXPECT_EQ(ovx_int_cal_get_state(), STOPPED);
    EXPECT_EQ(ccb.pixel_width, ovx::replay::model_geometry(GetParam().model).width);
    EXPECT_EQ(ccb.pixel_height, ovx::replay::model_geometry(GetParam().model).height);
    EXPECT_FLOAT_EQ(ccb.field_of_view, static_cast<float>(published_fov(GetParam().model)));
    EXPECT_EQ(ccb.blob_space_width, ccb.pixel_width);
    EXPECT_EQ(during_pause, 0U);
    std::lock_guard<std::mutex> lock(result_mx);
    EXPECT_EQ(bad_frames, 0U) << first_bad;
    EXPECT_LT(max_error, GetParam().bound);
    EXPECT_GE(poses + 1, frames_seen.load());
    EXPECT_LT(max_angle_error, GetParam().angle_bound);
    EXPECT_LT(max_translation_error, GetParam().translation_bound);
    std::printf("%s: %u frames, largest blob error %.3f px, pose error %.3f deg, %.3f units\n", GetParam().name,
                frames_seen.load(), max_error, max_angle_error, max_translation_error);
}

INSTANTIATE_TEST_SUITE_P(AllModels, TirReplay,
                         ::testing::Values(model_case{"TIR2", TIR2, nullptr, 0.35, 1.0, 20.0},
                                           model_case{"TIR3", TIR3, nullptr, 0.4, 0.5, 8.0},
                                           model_case{"TIR4", TIR4, "tir4.fw.gz", 0.2, 0.3, 2.5},
                                           model_case{"TIR5", TIR5, "tir5.fw.gz", 0.03, 0.05, 0.5},
                                           model_case{"TIR5V2", TIR5V2, "tir5v2.fw.gz", 0.03, 0.05, 0.5},
                                           model_case{"SmartNav3", SMARTNAV3, nullptr, 0.2, 0.3, 2.5},
                                           model_case{"SmartNav4", SMARTNAV4, "sn4.fw.gz", 0.2, 0.2, 1.5}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A camera that delivers nothing at all: pause, resume and shutdown are still served.
TEST(TirReplaySilent, SilentCameraDoesNotHoldPauseOrShutdown) {
    ovx_test::TempHome home;
    home.write_config("[Global]\nInput = \"TrackIR\"\n\n[TrackIR]\nCapture-device = \"Tir\"\n");
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    ovx_test::install_firmware(home.config_dir(), "tir4.fw.gz", 1000);
    const std::string stimuli = home.path() + "/silent_tir4";
    ASSERT_TRUE(ovx::replay::write_stimuli(stimuli, TIR4, {}));
    setenv("OVIX_DBG", "f", 1);
    setenv("OVIX_STIMULI", stimuli.c_str(), 1);
    frames_seen = 0;

    camera_control_block ccb{};
    ccb.device.category = tir;
    ovx_int_cal_prepare_run();
    std::thread tracking([&] { ovx_int_cal_run(&ccb, on_frame); });
    EXPECT_TRUE(wait_until([] { return ovx_int_cal_get_state() == RUNNING; }));
    ovx_int_cal_suspend();
    EXPECT_TRUE(wait_until([] { return ovx_int_cal_get_state() == PAUSED; }, 5s));
    ovx_int_cal_wakeup();
    EXPECT_TRUE(wait_until([] { return ovx_int_cal_get_state() == RUNNING; }, 5s));
    ovx_int_cal_shutdown();
    EXPECT_TRUE(wait_until([] { return ovx_int_cal_get_state() == STOPPED; }, 5s));
    tracking.join();
    EXPECT_EQ(frames_seen, 0U);
    unsetenv("OVIX_DBG");
    unsetenv("OVIX_STIMULI");
    ovx_int_free_prefs();
}

} // namespace
