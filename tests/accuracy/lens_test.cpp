// Real lenses through the tracking pipeline: every device's blobs are projected through its own
// field of view (the scene computes the focal length itself), handed to the pipeline with the
// lens figures its driver reports, and the pose must come out as the one that made them.
//
// Without the scaling the pose code takes every camera for one of focal depth 1000: a 60 degree
// webcam (focal 554 at 640 pixels) then reads a 100 mm forward move as about 180 and a 20 degree
// yaw leaks some 25 units into tz. The first test shows both, and that they are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "testing/support/temp_home.h"

namespace {

const std::string k_cap = "Model-type = \"Cap\"\nCap-X = \"130\"\nCap-Y = \"80\"\nCap-Z = \"100\"\n"
                          "Head-Y = \"160\"\nHead-Z = \"50\"\n";

// A lens as its driver reports it, and the frame size it delivers.
struct Device {
    const char* name;
    unsigned blob_width; // extent of the blob coordinates
    unsigned blob_height;
    float fov;                 // horizontal degrees across blob_width
    unsigned frame_width;      // what the frame says (the Wiimote's preview is half its grid)
};

const Device k_devices[] = {
    {"Webcam", 640, 480, 60.0f, 640},      {"TrackIR2", 256, 256, 33.0f, 256},
    {"TrackIR3", 440, 314, 33.0f, 440},    {"TrackIR4", 400, 300, 46.0f, 400},
    {"TrackIR5", 640, 480, 51.7f, 640},    {"SmartNav3", 400, 300, 33.0f, 400},
    {"SmartNav4", 640, 480, 46.0f, 640},   {"Wiimote", 1024, 768, 33.0f, 512},
};

void PrintTo(const Device& d, std::ostream* os) { *os << d.name; }

class LensTest : public testing::Test {
  protected:
    // A configuration with the cap and a device section holding `device_lines`.
    void configure(const std::string& device_lines = "") {
        home_.write_config("[Global]\nInput = \"Cam\"\nModel = \"M\"\n\n[Cam]\n"
                           "Capture-device = \"Webcam\"\n" + device_lines + "\n[M]\n" + k_cap);
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        ovx_int_announce_model_change();
        ASSERT_TRUE(ovx_int_init_tracking());
    }
    void TearDown() override { ovx_int_free_prefs(); }

    static ovx_scene::scene scene_through(const ovx_scene::camera_params& camera) {
        ovx_scene::scene s;
        s.camera = camera;
        s.model = ovx_scene::default_cap();
        s.reference.center = {0.0, -150.0, 800.0};
        return s;
    }

    // The raw pose after one frame of the scene at hp; ccb null: a frame of no known camera.
    static pose_t read(const ovx_scene::scene& s, const ovx_scene::head_pose& hp,
                       const camera_control_block* ccb, unsigned frame_width, bool recentre) {
        ovx_scene::projection p = ovx_scene::project(s, hp);
        EXPECT_TRUE(p.visible);
        frame_type f{};
        f.width = frame_width;
        f.height = s.camera.height;
        f.bloblist = p.bloblist();
        if (recentre)
            ovx_int_recenter_tracking();
        EXPECT_EQ(ovx_int_update_camera_pose(ccb, &f), 0);
        pose_t out{};
        ovx_int_tracking_get_pose(&out);
        return out;
    }

    ovx_test::TempHome home_;
};

TEST_F(LensTest, SixtyDegreeWebcamReadsForwardMovesAndYawAsTheyAre) {
    configure();
    const ovx_scene::scene s = scene_through(ovx_scene::webcam_lens());
    camera_control_block known{};
    known.field_of_view = 60.0f;
    known.blob_space_width = 640;
    const ovx_scene::head_pose forward{0, 0, 0, 0, 0, -100.0}; // 100 mm towards the camera
    const ovx_scene::head_pose yaw{0, 20.0, 0, 0, 0, 0};

    read(s, {}, nullptr, 640, true);
    const pose_t forward_blind = read(s, forward, nullptr, 640, false);
    const pose_t yaw_blind = read(s, yaw, nullptr, 640, false);
    read(s, {}, &known, 640, true);
    const pose_t forward_seen = read(s, forward, &known, 640, false);
    const pose_t yaw_seen = read(s, yaw, &known, 640, false);
    std::printf("60 degree webcam: forward 100 reads %.2f (%.2f taken at focal 1000); "
                "yaw 20 leaks %.3f into tz (%.2f at focal 1000)\n",
                forward_seen.raw_tz, forward_blind.raw_tz, yaw_seen.raw_tz, yaw_blind.raw_tz);

    // The fault the scaling mends, as the pose code alone sees this lens.
    EXPECT_LT(forward_blind.raw_tz, -150.0f);
    EXPECT_GT(std::fabs(yaw_blind.raw_tz), 10.0f);
    // Exact blobs: what is left is float rounding, far inside a tenth of a millimetre.
    EXPECT_NEAR(forward_seen.raw_tz, -100.0f, 0.1f);
    EXPECT_NEAR(forward_seen.raw_tx, 0.0f, 0.1f);
    EXPECT_NEAR(forward_seen.raw_ty, 0.0f, 0.1f);
    EXPECT_NEAR(yaw_seen.raw_yaw, 20.0f, 0.01f);
    EXPECT_NEAR(yaw_seen.raw_tz, 0.0f, 0.1f);
}

class EveryDevice : public LensTest, public testing::WithParamInterface<Device> {};

// The trajectory through each device's lens: the ideal blobs give the exact pose once the
// pipeline knows the lens.
TEST_P(EveryDevice, IdealBlobsGiveTheExactPose) {
    const Device& d = GetParam();
    configure();
    const ovx_scene::scene s =
        scene_through(ovx_scene::lens(d.blob_width, d.blob_height, static_cast<double>(d.fov)));
    camera_control_block ccb{};
    ccb.field_of_view = d.fov;
    ccb.blob_space_width = d.blob_width;
    read(s, {}, &ccb, d.frame_width, true);
    double worst_angle = 0.0;
    double worst_translation = 0.0;
    for (unsigned n = 1; n <= 600; n += 7) {
        const ovx_scene::head_pose t = ovx_scene::trajectory_frame(n, 30.0);
        const pose_t p = read(s, t, &ccb, d.frame_width, false);
        worst_angle = std::max({worst_angle, std::fabs(p.raw_pitch - t.pitch),
                                std::fabs(p.raw_yaw - t.yaw), std::fabs(p.raw_roll - t.roll)});
        worst_translation = std::max({worst_translation, std::fabs(p.raw_tx - t.tx),
                                      std::fabs(p.raw_ty - t.ty), std::fabs(p.raw_tz - t.tz)});
    }
    EXPECT_LT(worst_angle, 0.01) << d.name;
    EXPECT_LT(worst_translation, 0.05) << d.name;
}

INSTANTIATE_TEST_SUITE_P(Lenses, EveryDevice, testing::ValuesIn(k_devices),
                         [](const auto& p) { return std::string(p.param.name); });

// The device's Field-of-view setting outranks the driver's figure, and applies to frames of no
// known camera across the frame's width.
TEST_F(LensTest, SettingOutranksTheDriversFigure) {
    configure("Field-of-view = \"75\"\n");
    const ovx_scene::scene s = scene_through(ovx_scene::lens(640, 480, 75.0));
    camera_control_block driver_says_60{};
    driver_says_60.field_of_view = 60.0f;
    driver_says_60.blob_space_width = 640;
    const ovx_scene::head_pose forward{0, 0, 0, 0, 0, -100.0};
    for (const camera_control_block* ccb : {&driver_says_60, static_cast<camera_control_block*>(nullptr)}) {
        SCOPED_TRACE(ccb != nullptr ? "driver's figure" : "no camera");
        read(s, {}, ccb, 640, true);
        EXPECT_NEAR(read(s, forward, ccb, 640, false).raw_tz, -100.0f, 0.1f);
    }
}

// Only the pose code sees the scaled blobs: the stored positions stay in the camera's pixels for
// the preview and the host.
TEST_F(LensTest, StoredBlobsStayInCameraPixels) {
    configure();
    const ovx_scene::scene s = scene_through(ovx_scene::webcam_lens());
    camera_control_block ccb{};
    ccb.field_of_view = 60.0f;
    ccb.blob_space_width = 640;
    ovx_scene::projection p = ovx_scene::project(s, {});
    const pose_t out = read(s, {}, &ccb, 640, true);
    for (unsigned i = 0; i < 3; ++i) {
        bool found = false;
        for (unsigned j = 0; j < 3; ++j)
            found = found || (out.points_x[i] == p.blobs[j].x && out.points_y[i] == p.blobs[j].y);
        EXPECT_TRUE(found) << "stored blob " << i << " at " << out.points_x[i] << ", "
                           << out.points_y[i];
    }
}

TEST(BlobScale, IsTheFocalDepthOverTheLensFocalLength) {
    EXPECT_NEAR(ovx_int_blob_scale(90.0, 640), 1000.0 / 320.0, 1e-12);
    EXPECT_NEAR(ovx_int_blob_scale(60.0, 640), 1000.0 * std::tan(M_PI / 6.0) / 320.0, 1e-12);
    EXPECT_EQ(ovx_int_blob_scale(0.0, 640), 1.0);
    EXPECT_EQ(ovx_int_blob_scale(60.0, 0), 1.0);
}

} // namespace
