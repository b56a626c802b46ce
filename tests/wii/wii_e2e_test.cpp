// The whole Wiimote chain: infrared sources of the cap at known poses, computed by the scene's
// pinhole camera, go from the cwiid double through the relay window (in this process), the
// shared record and libmacwii into the core, and the pose follows the truth. The direct driver
// does the same without the relay. A third case shows what blobs left uncentred, the relay's
// original publication, do to the pose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwiid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/entry/ovlib_int.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "tests/wii/relay_fixture.h"

namespace {

using namespace std::chrono_literals;
using ovx_scene::head_pose;
using wii_test::pump_until;

const char* const k_config = "[Global]\nInput = \"Wii\"\nModel = \"Cap1\"\nAlign-translations = \"no\"\n\n"
                             "[Wii]\nCapture-device = \"Wiimote\"\nCapture-device-id = \"Wiimote\"\nRunning-indication = \"1001\"\n"
                             "Paused-indication = \"0100\"\n\n"
                             "[Cap1]\nModel-type = \"Cap\"\nCap-X = \"130\"\nCap-Y = \"80\"\n"
                             "Cap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n";

// Measured worst errors over the trajectory through the Wiimote's own lens, the cap 1 m away:
// 0.34 degrees and 3.9 model units (the depth), the same for both drivers; the Wiimote's
// whole-pixel positions are their source. Each run prints its own figures.
constexpr double k_angle_tol = 1.0; // degrees
constexpr double k_trans_tol = 6.0; // model units

ovx_scene::scene wii_scene() {
    ovx_scene::scene s;
    s.camera = ovx_scene::wiimote_lens(); // 33 degrees over the 1024 x 768 grid
    s.model = ovx_scene::default_cap();
    // 1 m: through the Wiimote's narrow lens the cap stays on the grid over the whole path.
    s.reference.center = {0.0, -80.0, 1000.0};
    return s;
}

// What the Wiimote reports for a projection: camera positions with x growing to the right of
// the camera's view and y upwards, whole pixels.
std::array<fake_cwiid_source, 4> sources_of(const ovx_scene::projection& p) {
    std::array<fake_cwiid_source, 4> src{};
    for (unsigned i = 0; i < p.count; ++i) {
        const long x = std::lround(512.0 - p.blobs[i].x);
        const long y = std::lround(p.blobs[i].y + 384.0);
        src[i] = {x >= 0 && x < 1024 && y >= 0 && y < 768, static_cast<uint16_t>(x), static_cast<uint16_t>(y), 3};
    }
    return src;
}

struct Errors {
    double angle = 0;
    double trans = 0;
    void add(const pose_t& p, const head_pose& t) {
        angle = std::max({angle, std::fabs(p.raw_pitch - t.pitch), std::fabs(p.raw_yaw - t.yaw),
                          std::fabs(p.raw_roll - t.roll)});
        trans = std::max({trans, std::fabs(p.raw_tx - t.tx), std::fabs(p.raw_ty - t.ty),
                          std::fabs(p.raw_tz - t.tz)});
    }
};

std::atomic<unsigned> g_frames{0};

class WiiChain : public wii_test::RelayFixture {
  protected:
    void SetUp() override {
        home_.write_config(k_config);
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ovx_int_announce_model_change();
        g_frames = 0;
        ovx_int_register_cbk([](frame_type*, void*) { g_frames.fetch_add(1); }, nullptr, nullptr, nullptr);
        RelayFixture::SetUp();
    }
    void TearDown() override {
        ovx_int_shutdown();
        ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
        RelayFixture::TearDown();
        ovx_int_free_prefs();
    }

    static bool wait_running() {
        return pump_until([] { return ovx_int_get_tracking_state() == RUNNING; });
    }
    // Shows the pose to the Wiimote and waits for `frames` frames to go through the pipeline.
    bool step(const head_pose& pose, unsigned frames) {
        const auto src = sources_of(ovx_scene::project(scene_, pose));
        const unsigned before = g_frames.load();
        fake_cwiid_set_ir(src.data());
        return pump_until([&] { return g_frames.load() >= before + frames; });
    }
    Errors run_trajectory(unsigned frames_per_pose) {
        ovx_int_recenter();
        EXPECT_TRUE(step({}, frames_per_pose));
        Errors e;
        for (unsigned n = 1; n <= 600; n += 10) {
            const head_pose truth = ovx_scene::trajectory_frame(n, 30.0);
            if (!step(truth, frames_per_pose)) {
                ADD_FAILURE() << "no frame for pose " << n;
                break;
            }
            pose_t pose{};
            ovx_int_get_camera_update(&pose);
            e.add(pose, truth);
        }
        return e;
    }

    ovx_scene::scene scene_ = wii_scene();
};

TEST_F(WiiChain, ThroughTheRelayThePoseFollowsTheTruth) {
    ASSERT_TRUE(connect_wiimote());
    ASSERT_EQ(ovx_int_init(), 0);
    ASSERT_TRUE(wait_running());
    // The driver's WAKEUP reaches the relay, which turns infrared reports on.
    ASSERT_TRUE(pump_until([] { return fake_cwiid_rpt_mode() == (CWIID_RPT_STATUS | CWIID_RPT_IR); }));
    EXPECT_EQ(fake_cwiid_led(), 0x9);
    const Errors e = run_trajectory(1);
    std::printf("relay chain worst errors: angle %.3f deg, translation %.3f\n", e.angle, e.trans);
    EXPECT_LT(e.angle, k_angle_tol);
    EXPECT_LT(e.trans, k_trans_tol);
    // Pausing tracking puts the Wiimote to sleep with the pause LEDs.
    ovx_int_suspend();
    ASSERT_TRUE(pump_until([] { return fake_cwiid_rpt_mode() == CWIID_RPT_STATUS; }));
    EXPECT_EQ(fake_cwiid_led(), 0x2);
}

TEST_F(WiiChain, TheDirectDriverFollowsTheTruthWithoutTheRelay) {
    // No category selects the direct driver: it stands in for libmacwii in a directory of its own.
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(home_.path()) / "drivers";
    fs::create_directories(dir);
    fs::create_symlink(fs::path(std::getenv("OVIX_LIB_DIR")) / "libwiimote.so.0", dir / "libmacwii.so.0");
    const std::string saved = std::getenv("OVIX_LIB_DIR");
    ::setenv("OVIX_LIB_DIR", (dir.string() + "/").c_str(), 1);
    fake_cwiid_set_present(true);
    ASSERT_EQ(ovx_int_init(), 0);
    const bool running = wait_running();
    ::setenv("OVIX_LIB_DIR", saved.c_str(), 1);
    ASSERT_TRUE(running);
    EXPECT_EQ(fake_cwiid_open_flags(), 0);
    // The state is polled every 8 ms: two frames later the new sources are in the pose.
    const Errors e = run_trajectory(2);
    std::printf("direct driver worst errors: angle %.3f deg, translation %.3f\n", e.angle, e.trans);
    EXPECT_LT(e.angle, k_angle_tol);
    EXPECT_LT(e.trans, k_trans_tol);
}

// The pipeline on this thread (no tracking thread runs), fed the blobs either way.
TEST_F(WiiChain, UncentredBlobsMisleadThePose) {
    ASSERT_TRUE(ovx_int_init_tracking());
    // The lens figures the Wii drivers report.
    camera_control_block wiimote{};
    wiimote.field_of_view = 33.0f;
    wiimote.blob_space_width = 1024;
    auto pose_error = [&](bool centred) {
        blob_type blobs[3] = {};
        frame_type f{{3, blobs}, 512, 384, 0, nullptr};
        auto feed = [&](const head_pose& pose) {
            const auto src = sources_of(ovx_scene::project(scene_, pose));
            f.bloblist.num_blobs = 0;
            for (const fake_cwiid_source& s : src) {
                if (!s.valid || f.bloblist.num_blobs == 3)
                    continue;
                blob_type& b = blobs[f.bloblist.num_blobs++];
                b.x = centred ? 512.0f - s.x : -static_cast<float>(s.x);
                b.y = centred ? s.y - 384.0f : static_cast<float>(s.y);
                b.score = 3;
            }
            return ovx_int_update_camera_pose(&wiimote, &f);
        };
        ovx_int_recenter_tracking();
        feed({});
        Errors e;
        for (unsigned n = 1; n <= 600; n += 10) {
            const head_pose truth = ovx_scene::trajectory_frame(n, 30.0);
            if (feed(truth) != 0) {
                e.angle = INFINITY;
                break;
            }
            pose_t pose{};
            ovx_int_tracking_get_pose(&pose);
            e.add(pose, truth);
        }
        return e;
    };
    const Errors centred = pose_error(true);
    const Errors uncentred = pose_error(false);
    std::printf("centred worst: angle %.3f deg, translation %.3f; uncentred worst: angle %.3f deg, "
                "translation %.3f\n",
                centred.angle, centred.trans, uncentred.angle, uncentred.trans);
    EXPECT_LT(centred.angle, k_angle_tol);
    EXPECT_LT(centred.trans, k_trans_tol);
    EXPECT_GT(uncentred.angle, 5.0) << "uncentred blobs were expected to mislead the pose";
}

} // namespace
