// A new user's webcam, from `ovix config init` to tracked poses with nothing edited by hand:
// the built `ovix` with a fresh HOME, the real webcam drivers, and the libv4l2 double with the
// scene cameras preloaded into `ovix` and its tracking server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"
#include "tests/tools/scene_cameras.h"

namespace {

using namespace ovx_tools_test;
namespace fs = std::filesystem;

struct CsvPose {
    std::string state;
    double raw[6] = {};
};

// The pose lines of `ovix track --format csv`, the header skipped.
std::vector<CsvPose> poses_of(const std::string& out) {
    std::vector<CsvPose> poses;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("counter,", 0) == 0)
            continue;
        std::vector<std::string> cells;
        std::stringstream in(line);
        std::string cell;
        while (std::getline(in, cell, ','))
            cells.push_back(cell);
        // Columns after the fourteenth (the mode, the confidence) are not read here.
        if (cells.size() < 14)
            continue;
        CsvPose p;
        p.state = cells[1];
        for (int i = 0; i < 6; ++i)
            p.raw[i] = std::atof(cells[8 + i].c_str());
        poses.push_back(p);
    }
    return poses;
}

class WebcamSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        devdir_ = home_.path() + "/dev";
        fs::create_directories(devdir_);
    }
    // The user's `ovix`, with the scene cameras connected or with none.
    ToolResult ovix(std::vector<std::string> args, bool cameras = true,
                    std::chrono::milliseconds limit = std::chrono::seconds(90)) {
        ToolRun run{std::move(args), {{"OVIX_V4L_DEV_DIR", devdir_}, {"OVIX_SERVER_PATH", std::nullopt}}};
        if (cameras) {
            run.env["LD_PRELOAD"] = build_dir() + "/lib/tools-test/libovx_test_scene_cameras.so";
            // The sanitizer runtime must come first in a sanitized build; the preload goes after it.
            run.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
        }
        run.limit = limit;
        return run_ovix(run);
    }
    // The cameras' device files go, as when they are unplugged.
    void unplug() const {
        for (const auto& e : fs::directory_iterator(devdir_))
            fs::remove(e.path());
    }
    // The value of a key as the file holds it, "" when absent.
    std::string entry(const std::string& key) const {
        const std::string text = home_.read_config();
        const size_t at = text.find("\n" + key + " = \"");
        if (at == std::string::npos)
            return {};
        const size_t start = at + key.size() + 5;
        return text.substr(start, text.find('"', start) - start);
    }
    ovx_test::TempHome home_;
    std::string devdir_;
};

struct InitCase {
    const char* device;
    const char* model;
    const char* id;
    const char* pixel_format; // "" when none may be written
    const char* resolution;
    const char* fps;
    const char* said; // on standard output, or on standard error for a warning
    bool warning;
};

class WebcamInit : public WebcamSetup, public ::testing::WithParamInterface<InitCase> {};

// Each camera lists its formats in its own order: the mode written is one it lists that ovix
// reads, and `ovix config check` then finds nothing wrong.
TEST_P(WebcamInit, WritesAModeTheCameraLists) {
    const InitCase& c = GetParam();
    auto r = ovix({"config", "init", "--device", c.device, "--id", c.id, "--model", c.model});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entry("Pixel-format"), c.pixel_format) << home_.read_config();
    EXPECT_EQ(entry("Resolution"), c.resolution);
    EXPECT_EQ(entry("Fps"), c.fps);
    EXPECT_NE((c.warning ? r.err : r.out).find(c.said), std::string::npos) << r.out << r.err;
    if (!c.warning) {
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    }
    if (std::string(c.id) == "Nobody") {
        for (const char* name : {"'Points Cam'", "'Face Cam'", "'Jpeg Cam'", "'Grey Cam'"})
            EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the file names it all the same"), std::string::npos) << r.err;
    }
    auto check = ovix({"config", "check"});
    if (!c.warning) {
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find("no problems found"), std::string::npos) << check.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, WebcamInit,
    ::testing::Values(
        InitCase{"webcam", "cap", "Points Cam", "YUYV", "640 x 480", "30/1",
                 "Capture mode of 'Points Cam': YUYV 640 x 480 at 30 fps, the camera's first format "
                 "that ovix can read (MJPG passed over: ovix cannot decode it).",
                 false},
        InitCase{"webcam-face", "face", "face cam", "YU12", "640 x 480", "30/1",
                 "Capture mode of 'Face Cam': YU12 640 x 480 at 30 fps", false},
        InitCase{"webcam", "cap", "Grey", "GREY", "640 x 480", "60/1",
                 "Capture mode of 'Grey Cam': GREY 640 x 480 at 60 fps", false},
        InitCase{"webcam", "cap", "Jpeg Cam", "", "640 x 480", "30/1",
                 "ovix config init: warning: camera 'Jpeg Cam': the camera offers only MJPG, which "
                 "ovix cannot read (ovix reads YUYV, YU12, YV12, RGB3, BGR3 or GREY)",
                 true},
        InitCase{"webcam", "cap", "Nobody", "", "640 x 480", "30/1",
                 // the cameras follow in directory order
                 "ovix config init: warning: no camera here is named 'Nobody' (the cameras here are '",
                 true}),
    [](const auto& p) {
        std::string n = p.param.id;
        n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
        return n + "_" + (p.param.model[0] == 'f' ? "face" : "cap");
    });

// The double delivers frames as fast as they are taken, some 500 a second in every build
// (measured under ASan too), so a second of tracking shows hundreds of poses.

// The still cap's rotation comes back from the webcam's frames: blobs, model and pose code all
// ran on a mode the driver took from the camera's own list.
void expect_still_cap(const ToolResult& r) {
    ASSERT_EQ(r.status, 0) << r.err;
    const auto poses = poses_of(r.out);
    ASSERT_GE(poses.size(), 10u) << r.out << r.err;
    double worst = 0.0;
    for (const CsvPose& p : poses) {
        EXPECT_EQ(p.state, "RUNNING");
        EXPECT_NEAR(p.raw[0], scene_cap_pitch, 1.0);
        EXPECT_NEAR(p.raw[1], scene_cap_yaw, 1.0);
        EXPECT_NEAR(p.raw[2], scene_cap_roll, 1.0);
        worst = std::max({worst, std::fabs(p.raw[0] - scene_cap_pitch), std::fabs(p.raw[1] - scene_cap_yaw),
                          std::fabs(p.raw[2] - scene_cap_roll)});
    }
    std::printf("still cap over %zu poses: worst angle error %.3f degrees\n", poses.size(), worst);
}

// The set-up most users meet first: the camera is not connected while they run init, so the
// file names no pixel format, and tracking must take one the camera lists.
TEST_F(WebcamSetup, WithoutTheCameraAtInitTrackingTakesTheCamerasFirstReadableFormat) {
    auto r = ovix({"config", "init", "--device", "webcam", "--id", "Points Cam", "--model", "cap"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << "no camera at all is nothing to warn about: " << r.err;
    EXPECT_EQ(entry("Pixel-format"), "");
    auto check = ovix({"config", "check"}, false);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("camera 'Points Cam' is not connected, so its capture mode is not checked"),
              std::string::npos)
        << check.out;
    expect_still_cap(ovix({"track", "--format", "csv", "--seconds", "1"}));
}

TEST_F(WebcamSetup, InfraredPointsFromInitToPoses) {
    auto r = ovix({"config", "init", "--device", "webcam", "--id", "Points Cam", "--model", "cap"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_still_cap(ovix({"track", "--format", "csv", "--seconds", "1"}));
}

TEST_F(WebcamSetup, GreyInfraredCameraFromInitToPoses) {
    auto r = ovix({"config", "init", "--device", "webcam", "--id", "Grey Cam", "--model", "cap"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_still_cap(ovix({"track", "--format", "csv", "--seconds", "1"}));
}

// The face photograph steps between two places: the raw pose must follow it there and back.
// Measured: between the two places the cascade's raw yaw spans 38 degrees and the landmarks'
// sideways translation 447 mm; a photo that stays put keeps within 0.3 degrees and 2 mm.
void expect_face_followed(const ToolResult& r, int axis, double least_spread) {
    ASSERT_EQ(r.status, 0) << r.err;
    const auto poses = poses_of(r.out);
    ASSERT_GE(poses.size(), 40u) << r.out << r.err;
    double low = INFINITY;
    double high = -INFINITY;
    for (const CsvPose& p : poses) {
        EXPECT_EQ(p.state, "RUNNING");
        ASSERT_TRUE(std::isfinite(p.raw[axis]));
        low = std::min(low, p.raw[axis]);
        high = std::max(high, p.raw[axis]);
    }
    EXPECT_GT(high - low, least_spread) << r.out;
    std::printf("face over %zu poses: raw axis %d from %.2f to %.2f\n", poses.size(), axis, low, high);
}

TEST_F(WebcamSetup, FaceFromInitToPoses) {
    auto r = ovix({"config", "init", "--device", "webcam-face", "--id", "Face Cam", "--model", "face"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_face_followed(ovix({"track", "--format", "csv", "--seconds", "2"}), 1, 5.0);
}

TEST_F(WebcamSetup, FaceLandmarksFromInitToPoses) {
    auto r = ovix({"config", "init", "--device", "webcam-face", "--id", "Face Cam", "--model", "face-landmarks"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_face_followed(ovix({"track", "--format", "csv", "--seconds", "2"}), 3, 50.0);
}

struct RefusalCase {
    const char* id;
    const char* said;
};

class WebcamTrackRefused : public WebcamSetup, public ::testing::WithParamInterface<RefusalCase> {};

// A camera tracking cannot use is told at once by `ovix track`, with what to do, rather than
// after the server's start failed.
TEST_P(WebcamTrackRefused, TrackSaysWhyAndWhatToDo) {
    auto r = ovix({"config", "init", "--device", "webcam", "--id", GetParam().id, "--model", "cap"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = ovix({"track", "--seconds", "2"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find(std::string("ovix track: ") + GetParam().said), std::string::npos) << t.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, WebcamTrackRefused,
    ::testing::Values(RefusalCase{"Jpeg Cam", "the webcam 'Jpeg Cam' cannot be used: the camera offers only MJPG, "
                                              "which ovix cannot read (ovix reads YUYV, YU12, YV12, RGB3, BGR3 "
                                              "or GREY): use a camera that offers one of those"},
                      RefusalCase{"Nobody", "no camera here is named 'Nobody' (the cameras here are '"}),
    [](const auto& p) { return std::string(p.param.id[0] == 'J' ? "OnlyMjpeg" : "UnknownName"); });

struct CheckCase {
    const char* key;
    const char* value;
    const char* said;
    bool unreadable = false; // by ovix, on any camera
};

class WebcamCheck : public WebcamSetup, public ::testing::WithParamInterface<CheckCase> {};

// A mode the connected camera does not list is a problem `config check` names with its line,
// and a format it cannot give stops `ovix track` with the same reason.
TEST_P(WebcamCheck, NamesAModeTheCameraCannotGive) {
    const CheckCase& c = GetParam();
    ASSERT_EQ(ovix({"config", "init", "--device", "webcam", "--id", "Points Cam", "--model", "cap"}).status, 0);
    // --force: `config set` refuses a format ovix cannot read, as a hand-edited file has it.
    auto set = ovix({"config", "set", "Webcam", c.key, c.value, "--force"});
    ASSERT_EQ(set.status, 0) << set.err;
    auto check = ovix({"config", "check"});
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find(home_.config_file() + ":"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(c.said), std::string::npos) << check.out;
    // Unplugged, only a format ovix reads on no camera is still a problem.
    unplug();
    auto absent = ovix({"config", "check"}, false);
    EXPECT_EQ(absent.status, c.unreadable ? 1 : 0) << absent.out;
    if (c.unreadable) {
        EXPECT_NE(absent.out.find(std::string("Pixel-format = \"") + c.value +
                                  "\" in [Webcam] is no format ovix reads (YUYV, YU12, YV12, RGB3, BGR3 or GREY)"),
                  std::string::npos)
            << absent.out;
    } else {
        EXPECT_NE(absent.out.find("camera 'Points Cam' is not connected"), std::string::npos) << absent.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WebcamCheck,
    ::testing::Values(
        CheckCase{"Pixel-format", "NV12",
                  "Pixel-format = \"NV12\" in [Webcam] (camera 'Points Cam'): the camera does not offer "
                  "the configured Pixel-format 'NV12': it offers MJPG and YUYV; set Pixel-format to YUYV "
                  "(which ovix can read), or remove the entry",
                  true},
        CheckCase{"Pixel-format", "MJPG",
                  "Pixel-format = \"MJPG\" in [Webcam] (camera 'Points Cam'): the configured Pixel-format "
                  "MJPG is compressed or otherwise unknown to ovix, which cannot read it; set Pixel-format "
                  "to YUYV",
                  true},
        CheckCase{"Pixel-format", "YU12",
                  "Pixel-format = \"YU12\" in [Webcam] (camera 'Points Cam'): the camera does not offer "
                  "the configured Pixel-format 'YU12': it offers MJPG and YUYV"},
        CheckCase{"Resolution", "800 x 600",
                  "Resolution = \"800 x 600\" in [Webcam]: camera 'Points Cam' lists no such size for "
                  "YUYV (it lists 1280 x 720, 640 x 480, 320 x 240); tracking takes 640 x 480"},
        CheckCase{"Fps", "25/1",
                  "Fps = \"25/1\" in [Webcam]: camera 'Points Cam' lists no such rate for YUYV at "
                  "640 x 480 (it lists 30, 15 fps); tracking takes 30"}),
    [](const auto& p) { return std::string(p.param.key) == "Pixel-format" ? std::string("Format_") + p.param.value
                                                                          : std::string(p.param.key); });

TEST_F(WebcamSetup, ABogusPixelFormatIsToldByTrack) {
    ASSERT_EQ(ovix({"config", "init", "--device", "webcam", "--id", "Points Cam", "--model", "cap"}).status, 0);
    // A new user's typo is refused with what to write instead...
    auto set = ovix({"config", "set", "Webcam", "Pixel-format", "bogus"});
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find("ovix config set: Pixel-format must be one of YUYV, YU12, YV12, RGB3, BGR3 or "
                           "GREY (the first four characters count), not 'bogus'; nothing written."),
              std::string::npos)
        << set.err;
    EXPECT_EQ(entry("Pixel-format"), "YUYV");
    // ...and one written anyway stops tracking with the reason.
    ASSERT_EQ(ovix({"config", "set", "Webcam", "Pixel-format", "bogus", "--force"}).status, 0);
    auto t = ovix({"track", "--seconds", "2"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find("the webcam 'Points Cam' cannot be used: the camera does not offer the configured "
                         "Pixel-format 'bogus': it offers MJPG and YUYV"),
              std::string::npos)
        << t.err;
}

// What a user reads before init: every format with whether ovix reads it, and what tracking
// takes from each camera.
TEST_F(WebcamSetup, DevicesTellsWhatTrackingTakesFromEachCamera) {
    auto r = ovix({"devices"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* e :
         {"  Points Cam\n    Motion-JPEG (MJPG, which ovix cannot read):\n      640 x 480 at 30 fps\n",
          "    without a Pixel-format ovix takes YUYV 640 x 480 at 30 fps\n",
          "  Face Cam\n    Planar YUV 4:2:0 (YU12):\n      1280 x 720 at 30 fps\n      640 x 480 at 30 fps\n"
          "    without a Pixel-format ovix takes YU12 640 x 480 at 30 fps\n",
          "  Jpeg Cam\n    Motion-JPEG (MJPG, which ovix cannot read):\n      640 x 480 at 30 fps\n"
          "    ovix cannot use it: the camera offers only MJPG, which ovix cannot read",
          "    without a Pixel-format ovix takes GREY 640 x 480 at 60 fps\n"})
        EXPECT_NE(r.out.find(e), std::string::npos) << "missing\n" << e << "\nin\n" << r.out;
}

// Switching to another camera gives it a mode it lists; a mode the camera lists stays as tuned.
TEST_F(WebcamSetup, ConfigDeviceFitsTheModeToTheNewCameraAndKeepsOneThatFits) {
    ASSERT_EQ(ovix({"config", "init", "--device", "webcam", "--id", "Points Cam", "--model", "cap"}).status, 0);
    ASSERT_EQ(ovix({"config", "set", "Webcam", "Resolution", "320 x 240"}).status, 0);
    auto same = ovix({"config", "device", "webcam", "--id", "Points"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(entry("Resolution"), "320 x 240") << "a listed mode is the user's to keep";
    EXPECT_EQ(entry("Capture-device-id"), "Points");

    auto other = ovix({"config", "device", "webcam", "--id", "Face Cam"});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(entry("Capture-device-id"), "Face Cam");
    EXPECT_EQ(entry("Pixel-format"), "YU12");
    EXPECT_EQ(entry("Resolution"), "640 x 480");
    EXPECT_NE(other.out.find("Capture mode of 'Face Cam': YU12 640 x 480 at 30 fps, the camera's first format that "
                             "ovix can read; it replaces Pixel-format 'YUYV', which this camera cannot give as "
                             "configured."),
              std::string::npos)
        << other.out;
    EXPECT_EQ(ovix({"config", "check"}).status, 0);
}

// A video node the user may not open hides every camera: init says so instead of writing a
// mode from nothing.
TEST_F(WebcamSetup, InitSaysWhenTheCamerasCannotBeListed) {
    ovx_test::write_file(devdir_ + "/video0", ""); // no device: the real libv4l2 cannot open it
    auto r = ovix({"config", "init", "--device", "webcam", "--id", "Points Cam", "--model", "cap"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ovix config init: warning: the video devices cannot be read (one of them may not be "
                         "accessible to you: add yourself to the group 'video' and log in again); no capture "
                         "mode is written"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(entry("Pixel-format"), "");
}

// An existing file given to init --force gets the new camera's mode, and keeps its profiles.
TEST_F(WebcamSetup, InitForceFitsTheModeToTheCamera) {
    ASSERT_EQ(ovix({"config", "init", "--device", "webcam", "--id", "Points Cam", "--model", "cap"}).status, 0);
    auto r = ovix({"config", "init", "--force", "--device", "webcam", "--id", "Grey Cam", "--model", "cap"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entry("Pixel-format"), "GREY");
    EXPECT_EQ(entry("Fps"), "60/1");
    EXPECT_NE(r.out.find("Capture mode of 'Grey Cam': GREY 640 x 480 at 60 fps"), std::string::npos) << r.out;
}

// A new user who leaves out --id is told which names there are to give.
TEST_F(WebcamSetup, InitWithoutIdNamesTheCamerasHere) {
    auto r = ovix({"config", "init", "--device", "webcam-face", "--model", "face"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ovix config init: a webcam needs --id with its name (see `ovix devices`); the cameras "
                         "here are '"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("'Face Cam'"), std::string::npos) << r.err;
}

// A webcam above the screen, from `ovix config init` on: tracking a head held turned by 30
// degrees reads a nod and a tilt as well, until `ovix calibrate camera` has watched the head
// turn left and right; after it the same turn reads as a turn, within half a degree.
TEST_F(WebcamSetup, CameraAboveTheScreenCalibratedFromTurns) {
    ASSERT_EQ(ovix({"config", "init", "--device", "webcam", "--id", "Turned Cam", "--model", "clip"}).status, 0);
    auto worst_leak = [](const std::vector<CsvPose>& poses, double* yaw) {
        double worst = 0.0;
        for (const CsvPose& p : poses) {
            worst = std::max({worst, std::fabs(p.raw[0]), std::fabs(p.raw[2])});
            *yaw = p.raw[1];
        }
        return worst;
    };
    auto before = ovix({"track", "--format", "csv", "--seconds", "1"});
    ASSERT_EQ(before.status, 0) << before.err;
    double yaw_before = 0.0;
    const double leak_before = worst_leak(poses_of(before.out), &yaw_before);

    ASSERT_EQ(ovix({"config", "set", "Webcam", "Capture-device-id", "Turning Cam"}).status, 0);
    auto fit = ovix({"calibrate", "camera", "--seconds", "3"});
    ASSERT_EQ(fit.status, 0) << fit.out << fit.err;
    EXPECT_NEAR(std::atof(entry("Camera-pitch").c_str()), scene_above_pitch, 0.3) << fit.out;
    EXPECT_NEAR(std::atof(entry("Camera-roll").c_str()), scene_above_roll, 0.3) << fit.out;

    ASSERT_EQ(ovix({"config", "set", "Webcam", "Capture-device-id", "Turned Cam"}).status, 0);
    auto after = ovix({"track", "--format", "csv", "--seconds", "1"});
    ASSERT_EQ(after.status, 0) << after.err;
    const auto poses = poses_of(after.out);
    ASSERT_GE(poses.size(), 10u) << after.out;
    double yaw_after = 0.0;
    const double leak_after = worst_leak(poses, &yaw_after);
    std::printf("webcam above the screen through ovix: a held 30-degree turn reads pitch/roll up to %.3f "
                "degrees (yaw %.2f) before `ovix calibrate camera` (no recentre: the camera's own tilt "
                "included), %.3f (yaw %.2f) after; it wrote Camera-pitch %s, Camera-roll %s\n",
                leak_before, yaw_before, leak_after, yaw_after, entry("Camera-pitch").c_str(),
                entry("Camera-roll").c_str());
    EXPECT_GT(leak_before, 5.0);
    EXPECT_LE(leak_after, 0.5);
    EXPECT_NEAR(yaw_after, scene_turned_yaw, 0.5);
    EXPECT_EQ(ovix({"config", "check"}).status, 0);
}

} // namespace
