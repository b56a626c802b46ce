// `ovix measure` through the real client library, server and core, on a scripted camera that
// shows a still cap with noisy blobs; the configuration made with `ovix config init`.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "testing/scene/projection.h"
#include "testing/support/temp_home.h"
#include "tests/tools/control_peer_process.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace ovx_tools_test;

// One axis's row of the jitter table: raw sd and peak-to-peak, then after the profile.
struct JitterRow {
    double raw_sd = -1, raw_pp = -1, out_sd = -1, out_pp = -1;
};

// One axis's row of a table that starts with its label, the rest of the line.
std::string row_after(const std::string& text, const std::string& heading, const std::string& axis) {
    const size_t from = text.find(heading);
    if (from == std::string::npos)
        return "";
    std::istringstream in(text.substr(from));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && !line.empty()) {
        std::istringstream words(line);
        std::string label;
        words >> label;
        if (label == axis)
            return line.substr(line.find(axis) + axis.size());
    }
    return "";
}

JitterRow jitter(const std::string& out, const std::string& axis) {
    JitterRow r;
    std::sscanf(row_after(out, "Jitter at rest", axis).c_str(), "%lf %lf %lf %lf", &r.raw_sd, &r.raw_pp, &r.out_sd,
                &r.out_pp);
    return r;
}

double suggested_jitter(const std::string& out, const std::string& axis) {
    const std::string row = row_after(out, "Suggested:", axis);
    const size_t at = row.find("jitter ");
    return at == std::string::npos ? -1.0 : std::stod(row.substr(at + 7));
}

double frame_rate(const std::string& out) {
    const size_t at = out.find(" poses, ");
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + 8));
}

class Measure : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(run_ovix({{"config", "init", "--device", "webcam", "--id", "Test Cam", "--model", "cap"}}).status, 0);
        env_ = {{"OVIX_LIB_DIR", build_dir() + "/lib/testdriver/"},
                {"OVIX_TESTDRV_SCRIPT", write_noisy_cap()},
                {"OVIX_SERVER_PATH", std::nullopt}};
    }

    // The cap of `config init` held still, its blobs off by Gaussian noise of 0.3 pixels,
    // 100 frames a second; the same 300 frames over and over.
    std::string write_noisy_cap() const {
        ovx_scene::scene s;
        s.model = ovx_scene::make_cap(130, 80, 100, 160, 50);
        s.reference.center = {0.0, -120.0, 900.0};
        const ovx_scene::projection pr = ovx_scene::project(s, {});
        const std::string path = home_.path() + "/noisy.script";
        std::ofstream out(path);
        out.precision(9);
        out << "interval 10000\n";
        std::mt19937 rng(17);
        std::normal_distribution<double> noise(0.0, 0.3);
        for (int n = 0; n < 300; ++n) {
            out << "frame 640 480";
            for (unsigned i = 0; i < pr.count; ++i)
                out << ' ' << pr.blobs[i].x + noise(rng) << ' ' << pr.blobs[i].y + noise(rng) << ' ' << pr.blobs[i].score;
            out << '\n';
        }
        out << "repeat\n";
        return path;
    }

    ToolResult measure(std::vector<std::string> extra) {
        std::vector<std::string> args{"measure", "--seconds", "1.5", "--settle", "0.5"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_ovix({args, env_});
    }

    ovx_test::TempHome home_;
    std::map<std::string, std::optional<std::string>> env_;
};

// The Default profile smooths with the classic filter; the suggested One Euro settings, once
// applied, hold the tracked output under the target on the same noise, in the real server; a
// tracker already running (a game's, here a stand-in) is told to re-read its profile.
TEST_F(Measure, SuggestsOneEuroSettingsThatHoldTheJitterUnderTheTarget) {
    Peer running;
    ASSERT_EQ(running.line().rfind("listening ", 0), 0u);
    const ToolResult before = measure({"--apply", "Default"});
    ASSERT_EQ(before.status, 0) << before.err << before.out;
    EXPECT_EQ(running.line(), "reload");
    EXPECT_NE(before.out.find("1 running tracking server re-read its profile now"), std::string::npos) << before.out;
    std::printf("%s\n", before.out.c_str());
    EXPECT_NE(before.out.find("Hold your head still"), std::string::npos);
    EXPECT_GT(frame_rate(before.out), 30.0) << before.out;
    EXPECT_LT(frame_rate(before.out), 110.0) << before.out;
    for (const char* axis : {"pitch", "yaw", "roll"}) {
        const JitterRow j = jitter(before.out, axis);
        EXPECT_GT(j.raw_sd, 0.0) << axis << "\n" << before.out;
        EXPECT_GE(j.raw_pp, 2.0 * j.raw_sd) << axis;
        EXPECT_GT(j.out_sd, 0.0) << axis;
        const double s = suggested_jitter(before.out, axis);
        EXPECT_GE(s, 0.0) << axis << "\n" << before.out;
        EXPECT_LE(s, 0.05) << axis << "\n" << before.out;
    }
    EXPECT_NE(row_after(before.out, "Lag of the profile", "yaw").find("Classic"), std::string::npos) << before.out;
    const std::string file = home_.read_config();
    EXPECT_NE(file.find("Yaw-filter-type = \"One-euro\""), std::string::npos) << file;
    EXPECT_NE(file.find("Yaw-min-cutoff = "), std::string::npos) << file;
    EXPECT_NE(file.find("Ztranslation-beta = "), std::string::npos) << file;

    const ToolResult after = measure({});
    ASSERT_EQ(after.status, 0) << after.err << after.out;
    std::printf("%s\n", after.out.c_str());
    EXPECT_NE(row_after(after.out, "Lag of the profile", "yaw").find("One-euro"), std::string::npos) << after.out;
    for (const char* axis : {"pitch", "yaw", "roll"}) {
        // Measured, not predicted: the server's filter on the tracked poses.
        EXPECT_LE(jitter(after.out, axis).out_sd, 0.05 * 1.5) << axis << "\n" << after.out;
    }
}

TEST_F(Measure, RefusesAProfileTheFileLacksAndABadTarget) {
    ToolResult r = measure({"--profile", "Nope"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Nope"), std::string::npos) << r.err;
    r = measure({"--apply", "Nope"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Nope"), std::string::npos) << r.err;
    r = measure({"--target-angle", "-1"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("--target-angle"), std::string::npos) << r.err;
}

} // namespace
