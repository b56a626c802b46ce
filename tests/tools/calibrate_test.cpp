// `ovix calibrate camera` as a user runs it: the real client library, server and core, the
// scripted test camera showing a cap that turns left and right in front of a camera 25 degrees
// above the screen. The placement it writes is read back from the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>

#include "testing/scene/projection.h"
#include "testing/support/temp_home.h"
#include "testing/support/testcam_config.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace ovx_tools_test;

constexpr double camera_pitch = 25.0;
constexpr double camera_roll = -2.0;

// The configuration and a script of turns (or of a head held still), looping.
std::map<std::string, std::optional<std::string>> write_turns(const ovx_test::TempHome& home, double turn_degrees,
                                                              const std::string& extra_global = "") {
    home.write_config(ovx_test::testcam_cap_config(build_dir(), extra_global));
    ovx_scene::scene s;
    s.model = ovx_scene::default_cap();
    s.tilt = {camera_pitch, 0.0, camera_roll};
    s.reference.center = {0.0, -120.0, 1500.0};
    const std::string script = home.path() + "/turns.script";
    std::ofstream out(script);
    out.precision(9);
    out << "interval 5000\n";
    for (int n = 0; n < 400; ++n) {
        ovx_scene::head_pose pose;
        pose.yaw = turn_degrees * std::sin(2.0 * std::numbers::pi * n / 400.0);
        const ovx_scene::projection pr = ovx_scene::project(s, pose);
        out << "frame 640 480";
        for (unsigned i = 0; i < pr.count; ++i)
            out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
        out << '\n';
    }
    out << "repeat\n";
    return {{"OVIX_LIB_DIR", build_dir() + "/lib/testdriver/"},
            {"OVIX_TESTDRV_SCRIPT", script},
            {"OVIX_SERVER_PATH", std::nullopt}};
}

double value_in(const std::string& config, const std::string& key) {
    const size_t at = config.find("\n" + key + " = \"");
    if (at == std::string::npos)
        return NAN;
    return std::stod(config.substr(at + key.size() + 5));
}

TEST(Calibrate, WritesThePitchAndRollTheTurnsShow) {
    ovx_test::TempHome home;
    // An earlier fit that was wrong, and a yaw the calibration must keep.
    auto r = run_ovix({{"calibrate", "camera", "--seconds", "3"},
                       write_turns(home, 28.0, "Camera-pitch = \"10\"\nCamera-yaw = \"0\"\n")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::printf("%s", r.out.c_str());
    const std::string config = home.read_config();
    EXPECT_NEAR(value_in(config, "Camera-pitch"), camera_pitch, 0.3) << config;
    EXPECT_NEAR(value_in(config, "Camera-roll"), camera_roll, 0.3) << config;
    EXPECT_EQ(value_in(config, "Camera-yaw"), 0.0);
    EXPECT_NE(r.out.find("Now turn your head slowly left and right"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(were 10.0 and 0.0)"), std::string::npos) << r.out;
}

TEST(Calibrate, TooLittleTurnWritesNothingAndSaysWhatToDo) {
    ovx_test::TempHome home;
    auto r = run_ovix({{"calibrate", "camera", "--seconds", "2"}, write_turns(home, 5.0)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("turn further left and right"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(home.read_config().find("Camera-pitch"), std::string::npos);
}

TEST(Calibrate, AsksWhatToCalibrate) {
    ovx_test::TempHome home;
    auto r = run_ovix({{"calibrate"}, {{"HOME", home.path()}}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("say what to calibrate: camera"), std::string::npos) << r.err;
    auto help = run_ovix({{"calibrate", "--help"}, {{"HOME", home.path()}}});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("ovix calibrate camera"), std::string::npos);
}

} // namespace
