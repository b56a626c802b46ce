// `ovix record`: the traffic of a TrackIR (here the replay of the demo's TrackIR 3 recording,
// or of a TrackIR 4 scene, as no camera is at hand) comes out as a stimuli file that replays
// the same packets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "drivers/tir/replay/stimuli_writer.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "testing/support/temp_home.h"
#include "tests/tir/firmware_files.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace ovx_tools_test;

std::vector<std::string> in_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("in", 0) == 0)
            lines.push_back(line);
    return lines;
}

// A moving head as a TrackIR 4 sees it, long enough that no run of these tests gets to its end.
std::vector<std::vector<ovx::replay::spot>> tir4_scene(unsigned frames) {
    const ovx::replay::geometry g = ovx::replay::model_geometry(TIR4);
    ovx_scene::scene s;
    s.camera = {g.width, g.height, 1000.0};
    s.model = ovx_scene::default_cap();
    // The pose code assumes a focal length of 1000 pixels: the small sensor sees the cap from
    // farther away, which keeps it in the image.
    s.reference.center = {0.0, -160.0, 700.0 * 640.0 / g.width};
    std::vector<std::vector<ovx::replay::spot>> out;
    for (unsigned n = 0; n < frames; ++n) {
        const ovx_scene::projection p = ovx_scene::project(s, ovx_scene::trajectory_frame(n));
        std::vector<ovx::replay::spot> spots;
        for (unsigned i = 0; i < p.count; ++i)
            spots.push_back({p.blobs[i].x, p.blobs[i].y, 3.5, 255});
        out.push_back(spots);
    }
    return out;
}

// The raw poses of `ovix track --format csv`, by frame counter.
std::map<unsigned, std::vector<double>> raw_poses(const std::string& csv) {
    std::map<unsigned, std::vector<double>> poses;
    for (const std::string& line : lines_of(csv)) {
        unsigned counter = 0;
        char state[32];
        double v[12];
        if (std::sscanf(line.c_str(), "%u,%31[^,],%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &counter, state,
                        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]) == 14)
            poses[counter] = std::vector<double>(v + 6, v + 12);
    }
    return poses;
}

class Record : public ::testing::Test {
  protected:
    void SetUp() override {
        home_.write_config("[Global]\nPREFIX = \"" + build_dir() + "/bin\"\nInput = \"TrackIR\"\nModel = \"Cap\"\n"
                           "\n[TrackIR]\nCapture-device = \"Tir\"\nCapture-device-id = \"TrackIR\"\n"
                           "\n[Cap]\nModel-type = \"Cap\"\nActive = \"no\"\nCap-X = \"130\"\nCap-Y = \"80\"\n"
                           "Cap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n");
    }
    std::map<std::string, std::optional<std::string>> camera(const std::string& stimuli) {
        return {{"OVIX_DBG", "f"}, {"OVIX_STIMULI", stimuli}, {"OVIX_LIB_DIR", build_dir() + "/lib/ovix/"},
                {"OVIX_SERVER_PATH", std::nullopt}};
    }
    ovx_test::TempHome home_;
    const std::string source_ = build_dir() + "/share/ovix/demo_cap_tir3";
};

TEST_F(Record, WritesThePacketsInTheOrderTheyCameAndTheyReplay) {
    const std::string rec = home_.path() + "/bug_tir3";
    auto r = run_ovix({{"record", "--out", rec, "--seconds", "1.5"}, camera(source_)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Recorded "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Initializing fakeusb"), std::string::npos) << "the replay's prints stay out";

    auto recorded = in_lines(rec), original = in_lines(source_);
    ASSERT_GE(recorded.size(), 50u) << "a second and a half at a frame per 10 ms";
    ASSERT_LE(recorded.size(), original.size()) << "the demo recording is longer than 1.5 s";
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], original[i]) << "packet " << i;
    std::string text = ovx_test::read_file(rec);
    EXPECT_NE(text.find("\nout "), std::string::npos) << "what the driver sent is there too";

    // Anyone can replay it: the tracker gets poses from the recording alone.
    auto replay = run_ovix({{"track", "--format", "csv", "--seconds", "1"}, camera(rec)});
    EXPECT_EQ(replay.status, 0) << replay.err;
    auto poses = lines_of(replay.out);
    EXPECT_GE(poses.size(), 20u) << replay.out;
    for (size_t i = 1; i < poses.size(); ++i)
        EXPECT_NE(poses[i].find(",RUNNING,"), std::string::npos) << "only poses on standard output: " << poses[i];
}

TEST_F(Record, ATrackIR4RecordingReplaysTheSamePoses) {
    ovx_test::install_firmware(home_.config_dir(), "tir4.fw.gz", 3000, 7);
    const std::string scene = home_.path() + "/scene" + ovx::replay::stimuli_suffix(TIR4);
    ASSERT_TRUE(ovx::replay::write_stimuli(scene, TIR4, tir4_scene(2000)));

    // The name ends in no camera's character: the recording gets the TrackIR 4's suffix.
    const std::string out = home_.path() + "/bug";
    auto r = run_ovix({{"record", "--out", out, "--seconds", "2"}, camera(scene)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rec = out + "_tir4";
    EXPECT_NE(r.out.find("It replays as a TrackIR 4: OVIX_DBG=f OVIX_STIMULI=" + rec), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(out));

    // Only the frames are "in" lines, in the order they came; the camera's replies to the
    // driver's configuration and status requests are kept aside.
    auto recorded = in_lines(rec), original = in_lines(scene);
    ASSERT_GE(recorded.size(), 50u);
    ASSERT_LT(recorded.size(), original.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], original[i]) << "frame " << i;
    const std::string text = ovx_test::read_file(rec);
    EXPECT_NE(text.find("\n# camera TIR4 "), std::string::npos);
    EXPECT_NE(text.find("\nreply 07 20 "), std::string::npos) << "the status replies are there for a reader";

    // The replay of the recording gives the poses of the scene's own replay, frame by frame.
    auto first = run_ovix({{"track", "--format", "csv", "--seconds", "1.5"}, camera(scene)});
    auto again = run_ovix({{"track", "--format", "csv", "--seconds", "1.5"}, camera(rec)});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(again.status, 0) << again.err;
    const auto expected = raw_poses(first.out), replayed = raw_poses(again.out);
    unsigned compared = 0;
    double lowest_yaw = 1e9, highest_yaw = -1e9;
    for (const auto& [counter, pose] : replayed) {
        if (counter > recorded.size())
            break; // past its end the recording starts again
        auto it = expected.find(counter);
        if (it == expected.end())
            continue; // a pose the polling missed in the first run
        ++compared;
        for (size_t i = 0; i < pose.size(); ++i)
            ASSERT_NEAR(pose[i], it->second[i], 2e-4) << "frame " << counter << " axis " << i;
        lowest_yaw = std::min(lowest_yaw, pose[1]);
        highest_yaw = std::max(highest_yaw, pose[1]);
    }
    EXPECT_GE(compared, 30u) << first.out << again.out;
    EXPECT_GT(highest_yaw - lowest_yaw, 2.0) << "the head moves, so equal poses say something";
}

TEST_F(Record, RefusesADeviceThatIsNoTrackIR) {
    home_.write_config("[Global]\nInput = \"Cam\"\n[Cam]\nCapture-device = \"Webcam\"\nCapture-device-id = \"c\"\n");
    auto r = run_ovix({{"record", "--out", home_.path() + "/x"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a TrackIR"), std::string::npos) << r.err;
}

TEST_F(Record, ACameraThatSendsNothingIsReported) {
    const std::string empty = home_.path() + "/empty_tir3";
    ovx_test::write_file(empty, "# nothing\n");
    auto r = run_ovix({{"record", "--out", home_.path() + "/x_tir3", "--seconds", "1"}, camera(empty)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("log file"), std::string::npos) << r.err;
}

// An existing recording is neither truncated before a camera answers nor replaced without
// --force, also under the suffixed name; nothing is left beside it after a failed run.
TEST_F(Record, NeverReplacesAFileWithoutForce) {
    const std::string out = home_.path() + "/mine_tir3";
    ovx_test::write_file(out, "precious\n");
    const std::string empty = home_.path() + "/empty_tir3";
    ovx_test::write_file(empty, "# nothing\n");
    auto r = run_ovix({{"record", "--out", out, "--seconds", "1"}, camera(empty)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists already; add --force"), std::string::npos) << r.err;
    r = run_ovix({{"record", "--out", out, "--force", "--seconds", "1"}, camera(empty)});
    EXPECT_EQ(r.status, 1) << "no camera traffic";
    EXPECT_EQ(ovx_test::read_file(out), "precious\n") << "kept until a recording is complete";

    // The replay names the camera by the file's last character: "take" becomes "take_tir3".
    const std::string taken = home_.path() + "/take_tir3";
    ovx_test::write_file(taken, "precious\n");
    r = run_ovix({{"record", "--out", home_.path() + "/take", "--seconds", "1"}, camera(source_)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(taken + " exists already; the recording stays in"), std::string::npos)
        << r.err;
    EXPECT_EQ(ovx_test::read_file(taken), "precious\n");
    for (const auto& e : std::filesystem::directory_iterator(home_.path()))
        if (e.path().filename().string().find(".part-") != std::string::npos)
            std::filesystem::remove(e.path()); // the kept recording named in the message
    r = run_ovix({{"record", "--out", out, "--force", "--seconds", "1"}, camera(source_)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(in_lines(out).empty());
    for (const auto& e : std::filesystem::directory_iterator(home_.path()))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

} // namespace
