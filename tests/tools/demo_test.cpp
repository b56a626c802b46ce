// `ovix demo`: the whole chain on the bundled recording, and a recording whose truth is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace ovx_tools_test;

std::string recording() { return build_dir() + "/share/ovix/demo_cap.testcam"; }

struct CameraCase {
    // Appended after `demo`; empty means the command picks the camera itself, and the first case
    // expects the same answer as for `trackir`.
    std::vector<std::string> args;
    const char* seen_by;
};

class Demo : public ::testing::TestWithParam<CameraCase> {};

TEST_P(Demo, TracksTheRecordingAndAgreesWithItsTruth) {
    ovx_test::TempHome home;
    // Not a usable configuration, only a marker: if the demo wrote to the user's file, the
    // comparison at the end would show it.
    home.write_config("# the user's own\n");
    std::vector<std::string> args = {"demo"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // The demo brings its own driver directory and debug switches.
    auto r = run_ovix({args, {{"OVIX_LIB_DIR", "/nonexistent/"}, {"OVIX_DBG", "u"}}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The verdict is the last line of the output, so the checks below look at lines.back(). The
    // assertion on an empty list has to come first, because back() needs an element.
    auto lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("poses compared with the truth of 420 frames"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(": OK"), std::string::npos) << lines.back();
    unsigned compared = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "ovix demo: %u poses", &compared), 1);
    // 210 is half of the recording's 420 frames: not every frame has to give a compared pose, but
    // a run that tracked only a short stretch must not pass as OK.
    EXPECT_GE(compared, 210u);
    EXPECT_EQ(home.read_config(), "# the user's own\n") << "the user's configuration is never touched";
    EXPECT_NE(r.out.find(std::string("seen by ") + GetParam().seen_by), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Initializing fakeusb"), std::string::npos) << "the replay's own prints stay out";
}

INSTANTIATE_TEST_SUITE_P(Cameras, Demo,
                         ::testing::Values(CameraCase{{}, "a recorded TrackIR 3"},
                                           CameraCase{{"--camera", "trackir"}, "a recorded TrackIR 3"},
                                           CameraCase{{"--camera", "test"}, "the test camera"}));

// The frames are copied unchanged and only the truth lines differ, so a failure of the demo comes
// from its comparison and not from the tracking.
TEST(DemoTruth, ATrackedPoseThatDisagreesFails) {
    ovx_test::TempHome home;
    // The same frames, with the truth of every frame after the rest turned by a degree of yaw.
    std::ifstream in(recording());
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        unsigned n;
        double p, y, rest[4];
        // Seven conversions are the frame number and six values. The truth of frame 59 is copied
        // as it stands; that of frame 60 gets 1 added to its second value, the yaw.
        if (std::sscanf(line.c_str(), "# truth %u %lf %lf %lf %lf %lf %lf", &n, &p, &y, &rest[0], &rest[1],
                        &rest[2], &rest[3]) == 7 && n >= 60) {
            out << "# truth " << n << ' ' << p << ' ' << y + 1.0 << ' ' << rest[0] << ' ' << rest[1] << ' '
                << rest[2] << ' ' << rest[3] << '\n';
        } else {
            out << line << '\n';
        }
    }
    std::string wrong = home.path() + "/wrong.testcam";
    ovx_test::write_file(wrong, out.str());
    auto r = run_ovix({{"demo", "--recording", wrong}});
    EXPECT_EQ(r.status, 1);
    // The verdict goes to standard output, while the reason and the pointer to the log file go to
    // standard error.
    EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("does not follow the recording"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("log file"), std::string::npos) << r.err;
}

TEST(DemoTruth, AMissingRecordingIsNamed) {
    ovx_test::TempHome home;
    auto r = run_ovix({{"demo", "--recording", home.path() + "/none.testcam"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read the recording " + home.path() + "/none.testcam"), std::string::npos) << r.err;
}

TEST(DemoTruth, AnUnknownCameraIsRefused) {
    ovx_test::TempHome home;
    auto r = run_ovix({{"demo", "--camera", "kinect"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown camera 'kinect'"), std::string::npos) << r.err;
}

// The demo works in the per-user run-time directory, never loose in /tmp, and removes what a
// killed run (a process that is gone) left there; its own directory goes when it ends.
TEST(DemoWorkDir, LivesInTheUserDirectoryAndClearsStaleOnes) {
    ovx_test::TempHome home;
    const std::string runtime = home.path() + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // A child that ends at once supplies a process number that was real and is no longer in use.
    // It leaves with _exit so that it does not run the exit handlers or flush the buffers it
    // inherited from the test.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    // Reaping is needed: until then the ended child is a zombie whose number still exists, and its
    // directory would not count as stale.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // The name carries the number of the process that owned the directory, which is how a leftover
    // can be told from the directory of a demo still running.
    const std::string stale = runtime + "/ovix/demo-" + std::to_string(gone) + "-abcdef";
    std::filesystem::create_directories(stale + "/.config");
    // create_directories leaves the mode to the umask, so the directory is narrowed to its owner
    // explicitly, as for the run-time directory above.
    ASSERT_EQ(chmod((runtime + "/ovix").c_str(), 0700), 0);

    auto r = run_ovix({{"demo", "--seconds", "1"}, {{"XDG_RUNTIME_DIR", runtime}}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(stale));
    // Covers the demo's own directory as well as the stale one. Other entries may stay; only names
    // that begin with "demo-" fail.
    for (const auto& e : std::filesystem::directory_iterator(runtime + "/ovix"))
        EXPECT_NE(e.path().filename().string().rfind("demo-", 0), 0u) << e.path();
}

} // namespace
