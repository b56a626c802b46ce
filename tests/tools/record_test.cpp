// `ovix record`: the traffic of a TrackIR (here the replay of the demo's TrackIR 3 recording,
// the only TrackIR there is) comes out as a stimuli file that replays the same packets.
#include <gtest/gtest.h>

#include <fstream>

#include "testing/support/temp_home.h"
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

} // namespace
