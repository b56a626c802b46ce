// `ovix joystick` as a user runs it: a configuration made by `ovix config`, the real tracking
// server with the scripted test camera, the libevdev double preloaded into the program.
#include <gtest/gtest.h>

#include <linux/input.h>

#include <dirent.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>

#include "testing/fakeevdev/fake_uinput.h"
#include "testing/scene/projection.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace ovx_tools_test;
namespace fake = ovx_fakeevdev::uinput;
using namespace std::chrono_literals;

constexpr double still_yaw = -10.0;

std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, ',');)
        out.push_back(c);
    return out;
}

class JoystickCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        env_ = {{"OVIX_LIB_DIR", build_dir() + "/lib/testdriver/"},
                {"OVIX_SERVER_PATH", std::nullopt},
                {"OVIX_LOG_DIR", home_.path()},
                {"OVIX_V4L_DEV_DIR", home_.path()},
                {"LD_PRELOAD", build_dir() + "/lib/libfakeevdev.so"},
                {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
                {"OVIX_TESTDRV_SCRIPT", write_still_script()}};
        config({"init", "--device", "webcam", "--id", "testcam0", "--model", "cap"});
        // Yaw passes the head's angle on five times (Default's sensitivity), unsmoothed, and is
        // at full deflection at 100 degrees to either side.
        for (const char* key : {"Yaw-left-limit", "Yaw-right-limit"})
            config({"set", "Default", key, "100"});
        config({"set", "Default", "Yaw-filter", "0"});
        // The cap of the scene below.
        const std::pair<const char*, const char*> cap[] = {
            {"Cap-X", "130"}, {"Cap-Y", "80"}, {"Cap-Z", "100"}, {"Head-Y", "160"}, {"Head-Z", "50"}};
        for (const auto& [key, value] : cap)
            config({"set", "Cap", key, value});
    }

    void config(std::vector<std::string> args) {
        args.insert(args.begin(), "config");
        auto r = run_ovix({args, env_});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // A cap at 100 frames a second: held still at a known rotation, or turning from side to
    // side (15 degrees each way, every 2 s).
    std::string write_still_script() { return write_script("still", 1, [](int) { return still_yaw; }); }
    // Looking ahead for 2 s (where the joystick takes its centre as tracking starts), then
    // turned to still_yaw for 6 s.
    std::string write_ahead_then_turned_script() {
        return write_script("ahead_then_turned", 800, [](int i) { return i < 200 ? 0.0 : still_yaw; });
    }
    std::string write_turning_script() {
        return write_script("turning", 200, [](int i) { return 15.0 * std::sin(2 * M_PI * i / 200.0); });
    }
    template <class Yaw>
    std::string write_script(const std::string& name, int frames, Yaw yaw_of_frame) {
        ovx_scene::scene s;
        s.model = ovx_scene::make_cap(130, 80, 100, 160, 50);
        s.reference.center = {0.0, -120.0, 900.0};
        const std::string path = home_.path() + "/" + name + ".script";
        std::ofstream out(path);
        out.precision(9);
        out << "interval 10000\n";
        for (int f = 0; f < frames; ++f) {
            ovx_scene::head_pose pose;
            pose.yaw = yaw_of_frame(f);
            ovx_scene::projection pr = ovx_scene::project(s, pose);
            out << "frame 640 480";
            for (unsigned i = 0; i < pr.count; ++i)
                out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
            out << '\n';
        }
        out << "repeat\n";
        return path;
    }

    // Every log file's text.
    std::string logs() const {
        std::string all;
        if (DIR* d = opendir(home_.path().c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind("ovix0", 0) == 0)
                    all += ovx_test::read_file(home_.path() + "/" + e->d_name);
            closedir(d);
        }
        return all;
    }

    ovx_test::TempHome home_;
    std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(JoystickCommand, AxesFollowTheTrackedHead) {
    const std::string record = home_.path() + "/uinput.record";
    env_["OVIX_TESTDRV_SCRIPT"] = write_ahead_then_turned_script();
    // The yaw an application receives from the same camera and profile, once the head turned.
    auto track = run_ovix({{"track", "--seconds", "3", "--format", "csv"}, env_});
    ASSERT_EQ(track.status, 0) << track.err;
    auto rows = lines_of(track.out);
    ASSERT_GE(rows.size(), 3u) << track.out;
    const double app_yaw = std::stod(columns(rows.back()).at(3)); // counter,state,pitch,yaw,...
    ASSERT_LT(app_yaw, -20.0) << "the head turned to the right";
    ToolRun run{{"joystick", "--seconds", "4"}, env_};
    run.env["FAKEEVDEV_UINPUT_RECORD"] = record;
    auto r = run_ovix(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Joystick \"ovix head tracker\" is /dev/input/event"), std::string::npos) << r.err;
    auto devices = fake::read_records(record);
    ASSERT_EQ(devices.size(), 1u) << "one joystick, no mouse look unless asked";
    const fake::Device& d = devices.front();
    EXPECT_EQ(d.description.name, "ovix head tracker");
    EXPECT_TRUE(d.destroyed);
    ASSERT_GE(d.reports.size(), 2u) << "the head's pose, then centred as the run ends";
    // The last report centres every axis; the one before holds the head's yaw, to the right:
    // positive X, at the fraction of the 100-degree limit the yaw is (the centre taken as
    // tracking started is the head looking ahead, as the application's is).
    for (const auto& [code, value] : d.reports.back().abs)
        EXPECT_EQ(value, 0) << "axis " << code << " at the end";
    const auto& tracked = d.reports[d.reports.size() - 2].abs;
    EXPECT_NEAR(tracked.at(ABS_X), -app_yaw / 100.0 * 32767, 5);
    EXPECT_EQ(d.description.absinfo.at(ABS_X).maximum, 32767);
}

TEST_F(JoystickCommand, MouseLookIsASecondDeviceOnlyWhenAsked) {
    const std::string record = home_.path() + "/uinput.record";
    ToolRun run{{"joystick", "--mouse", "--gain", "12.5", "--seconds", "1"}, env_};
    run.env["FAKEEVDEV_UINPUT_RECORD"] = record;
    auto r = run_ovix(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("12.5 counts per degree"), std::string::npos) << r.err;
    auto devices = fake::read_records(record);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].description.name, "ovix mouse look");

    auto bad = run_ovix({{"joystick", "--gain", "5", "--seconds", "1"}, env_});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("give --mouse with it"), std::string::npos) << bad.err;
    bad = run_ovix({{"joystick", "--mouse", "--gain", "0", "--seconds", "1"}, env_});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("--gain needs a number"), std::string::npos) << bad.err;
}

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// `ovix pause` from another terminal stops the pointer while the head goes on turning.
TEST_F(JoystickCommand, PauseStopsMouseLookAtOnce) {
    const std::string record = home_.path() + "/uinput.record";
    // Long enough to start tracking (slower under the sanitizers), then a second or more of a
    // paused tracker.
    const double run_s = 2.5 + 0.75 * ovx_test::deadline_factor();
    ToolRun run{{"joystick", "--mouse", "--seconds", std::to_string(run_s)}, env_};
    run.env["FAKEEVDEV_UINPUT_RECORD"] = record;
    run.env["OVIX_TESTDRV_SCRIPT"] = write_turning_script();
    run.limit = std::chrono::milliseconds(static_cast<long>(run_s * 1000)) + ovx_test::deadline(20000ms);
    auto tool = std::async(std::launch::async, [&] { return run_ovix(run); });
    auto mouse = [&] {
        auto d = fake::read_records(record);
        return d.size() >= 2 ? d[1] : fake::Device{};
    };
    ASSERT_TRUE(ovx_test::wait_until([&] { return mouse().reports.size() >= 5; }, 10000ms))
        << "the pointer follows the turning head";
    auto paused = run_ovix({{"pause"}, env_});
    const int64_t paused_at = monotonic_ns();
    EXPECT_EQ(paused.status, 0) << paused.err;
    auto r = tool.get();
    EXPECT_EQ(r.status, 0) << r.err;
    const fake::Device m = mouse();
    EXPECT_EQ(m.description.name, "ovix mouse look");
    ASSERT_FALSE(m.reports.empty());
    const double last_ms = static_cast<double>(m.reports.back().time_ns - paused_at) / 1e6;
    std::printf("[ measured ] last pointer motion %.1f ms after `ovix pause` returned; %zu motions in all\n",
                last_ms, m.reports.size());
    EXPECT_LT(last_ms, 100.0 * ovx_test::deadline_factor()) << "motion went on after the pause";
}

TEST_F(JoystickCommand, NoUinputOrNoPermissionIsExplainedOnTheTerminalAndInTheLog) {
    struct Case {
        const char* error;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"ENOENT", {"/dev/uinput is missing", "`sudo modprobe uinput`", "/etc/modules-load.d/",
                    "/usr/lib/udev/rules.d/60-ovix-uinput.rules"}},
        {"EACCES", {"no permission to open /dev/uinput", "/usr/lib/udev/rules.d/60-ovix-uinput.rules",
                    "log out and in again"}},
    };
    for (const Case& c : cases) {
        ToolRun run{{"joystick", "--seconds", "5"}, env_};
        run.env["FAKEEVDEV_UINPUT_ERROR"] = c.error;
        auto r = run_ovix(run);
        EXPECT_EQ(r.status, 1) << c.error << ": " << r.err;
        EXPECT_NE(r.err.find("details in the log file"), std::string::npos) << r.err;
        const std::string logged = logs();
        for (const std::string& s : c.said) {
            EXPECT_NE(r.err.find(s), std::string::npos) << c.error << ": terminal lacks " << s << "\n" << r.err;
            EXPECT_NE(logged.find(s), std::string::npos) << c.error << ": log lacks " << s;
        }
    }
}

} // namespace
