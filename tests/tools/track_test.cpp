// `ovix track` through the real client library, server, core and scripted camera.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"
#include "tests/tools/tracking_scene.h"

namespace {

using namespace ovx_tools_test;

// Every test builds its own TempHome, so a configuration or script written by one test is not seen
// by the next. The scene helpers write into that home and return the environment the child needs,
// so they have to run before run_ovix.
class Track : public ::testing::Test {
  protected:
    // Braces evaluate in order: the arguments are moved in, then the scene is written and its
    // environment stored. The limit and signal members keep their defaults, which
    // CtrlCStopsTrackingCleanly changes afterwards.
    ToolRun still(std::vector<std::string> args) {
        ToolRun r{std::move(args), write_still_scene(home_)};
        return r;
    }
    ovx_test::TempHome home_;
};

TEST_F(Track, CsvCarriesEveryNewPoseWithItsValues) {
    auto r = run_ovix(still({"track", "--profile", "Straight", "--format", "csv", "--seconds", "1.5"}));
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.out);
    // The header counts too, so this asks for at least 19 pose lines.
    ASSERT_GE(lines.size(), 20u) << r.out;
    EXPECT_EQ(lines[0],
              "counter,state,pitch,yaw,roll,tx,ty,tz,raw_pitch,raw_yaw,raw_roll,raw_tx,raw_ty,raw_tz,mode,confidence");
    // Starting at 0 also demands that the first printed counter is at least 1. The comparison
    // below is strict, so a pose printed twice fails as surely as one out of order.
    unsigned last = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        unsigned counter = 0;
        char state[16] = {};
        double pitch = 0, yaw = 0, roll = 0;
        // Only the first five columns are parsed; the rest of the line is ignored. The width 15
        // leaves room for the terminator in the 16-byte buffer, and [A-Z] stops at the comma after
        // the state.
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%u,%15[A-Z],%lf,%lf,%lf", &counter, state, &pitch, &yaw, &roll), 5)
            << lines[i];
        EXPECT_GT(counter, last) << "each line is a new pose";
        last = counter;
        EXPECT_STREQ(state, "RUNNING");
        // The model's own orientation is the reference until a recentre: the still cap's.
        EXPECT_NEAR(pitch, still_pitch, 0.05) << lines[i];
        EXPECT_NEAR(yaw, still_yaw, 0.05) << lines[i];
        EXPECT_NEAR(roll, still_roll, 0.05) << lines[i];
    }
}

// Splits at each comma and keeps empty fields, so "a,,b" gives three fields and an empty line
// gives one. The text after the last comma is added behind the loop: 15 commas make the 16 fields
// the caller expects. Quoting is not handled.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

// While the tracker is unsure the pose it holds is printed once, marked holding; nothing of
// what the camera saw meanwhile is printed, and tracking goes on at the head's new pose.
TEST_F(Track, SaysHoldingOnceWhileTheTrackerIsUnsure) {
    auto r = run_ovix({{"track", "--profile", "Straight", "--format", "csv", "--seconds", "3"},
                       write_face_hold_scene(home_)});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    // Zero-based positions in the CSV header that the test above spells out. A column inserted
    // before one of them shifts these numbers and the expected field count.
    enum { raw_yaw = 9, mode = 14, confidence = 15 };
    size_t holding = 0;
    size_t held_at = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto f = fields_of(lines[i]);
        // Has to be an ASSERT: the indexing below reaches field 15 and would run past the end of a
        // shorter line.
        ASSERT_EQ(f.size(), 16u) << lines[i];
        EXPECT_EQ(f[1], "RUNNING") << "holding is no failure";
        const double yaw = std::stod(f[raw_yaw]);
        // Checked for held and tracked lines alike, before the two cases part.
        EXPECT_GT(std::fabs(yaw - unsure_yaw), 5.0) << "a pose of the unsure frames: " << lines[i];
        if (f[mode] == "holding") {
            ++holding;
            held_at = i;
            EXPECT_EQ(f[confidence], std::to_string(unsure_percent)) << lines[i];
            EXPECT_NEAR(yaw, still_yaw, 0.5) << "the last trusted pose is held: " << lines[i];
            continue;
        }
        EXPECT_EQ(f[mode], "tracking") << lines[i];
        EXPECT_EQ(f[confidence], "100") << lines[i];
        // The count doubles as the phase of the scene: while it is 0 the head is still at
        // still_yaw, and once a hold has been seen each tracked pose must be at regained_yaw.
        EXPECT_NEAR(yaw, holding == 0 ? still_yaw : regained_yaw, 0.5) << lines[i];
    }
    EXPECT_EQ(holding, 1u) << r.out;
    EXPECT_LT(held_at + 1, lines.size()) << "tracking went on after the hold: " << r.out;
}

TEST_F(Track, TextLinesSayTrackingOrHolding) {
    auto r = run_ovix({{"track", "--profile", "Straight", "--seconds", "3"}, write_face_hold_scene(home_)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" RUNNING  tracking pitch"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" RUNNING  holding  pitch"), std::string::npos) << r.out;
}

struct FormatCase {
    const char* format;
    const char* fragment;
};

class TrackFormats : public ::testing::TestWithParam<FormatCase> {
  protected:
    ovx_test::TempHome home_;
};

// Looks at the last line of output, when poses have been arriving for a while. The fragments are
// prefixes of the printed number, so further decimals would still match. In the csv case the value
// behind the state is the pitch, 5.00.
TEST_P(TrackFormats, LineHoldsTheYaw) {
    ToolRun run{{"track", "--profile", "Straight", "--format", GetParam().format, "--seconds", "1"},
                write_still_scene(home_)};
    auto r = run_ovix(run);
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(GetParam().fragment), std::string::npos) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(All, TrackFormats,
                         ::testing::Values(FormatCase{"text", "yaw  -10.00"},
                                           FormatCase{"json", "\"yaw\":-10.00"},
                                           FormatCase{"csv", ",RUNNING,5.00"}));

TEST_F(Track, CtrlCStopsTrackingCleanly) {
    // No --seconds here: the signal is what ends the run, and the limit below bounds the wait if
    // it does not.
    ToolRun run = still({"track", "--profile", "Straight"});
    // Waiting for this text means a pose line is already out when the signal is sent, so the
    // interrupt hits tracking and not the start-up.
    run.signal_after_output = "RUNNING";
    run.signal = SIGINT;
    run.limit = std::chrono::seconds(20);
    auto r = run_ovix(run);
    // 128 + 2, the number of SIGINT.
    EXPECT_EQ(r.status, 130) << "the status shells give a process stopped by Ctrl-C: " << r.err;
    EXPECT_NE(r.out.find("pitch"), std::string::npos);
}

TEST_F(Track, WithoutConfigurationItSaysWhatToDo) {
    auto r = run_ovix({{"track", "--seconds", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ovix config init"), std::string::npos) << r.err;
}

// A mistyped profile must not add a profile to the user's file.
TEST_F(Track, UnknownProfileIsRefusedUnlessCreated) {
    auto env = write_still_scene(home_);
    // Read after the scene has written its configuration, so the comparison below sees only what
    // the refused run did.
    const std::string before = home_.read_config();
    auto r = run_ovix({{"track", "--profile", "Nope", "--seconds", "1"}, env});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no profile 'Nope'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--create"), std::string::npos) << r.err;
    EXPECT_EQ(home_.read_config(), before);

    r = run_ovix({{"track", "--profile", "Nope", "--create", "--seconds", "0.5"}, env});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Added profile 'Nope'"), std::string::npos) << r.err;
    const std::string after = home_.read_config();
    EXPECT_NE(after.find("Title = \"Nope\""), std::string::npos) << after;
    const size_t section = after.find("[Profile1]\n");
    ASSERT_NE(section, std::string::npos) << after;
    // The search for the next section starts one past this section's own bracket. If Profile1 is
    // the last section, find gives npos and the huge length is cut by substr at the end of the
    // text.
    const std::string body = after.substr(section, after.find('[', section + 1) - section);
    EXPECT_EQ(body, "[Profile1]\nTitle = \"Nope\"\n\n")
        << "only the title is added, nothing copied from Default";
}

TEST_F(Track, AMissingServerIsNamed) {
    const std::string missing = home_.path() + "/nowhere/ovx_server1";
    // A configuration has to exist, or the run would end with the advice to run config init before
    // the server matters.
    home_.write_config("[Global]\n");
    auto r = run_ovix({{"track", "--seconds", "1"}, {{"OVIX_SERVER_PATH", missing}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(missing + " is not a program"), std::string::npos) << r.err;
}

// An upgrade removes the directory an old configuration's PREFIX names: the server of the
// installation ovix belongs to is started instead, and it tells why it cannot track here.
TEST_F(Track, AStalePrefixGivesWayToTheInstalledServer) {
    home_.write_config("[Global]\nPREFIX = \"/opt/ovix-0.0.1/bin\"\n");
    // nullopt removes a server path inherited from the caller's environment, which could otherwise
    // decide which server starts. The configuration has no Input, and the message about it comes
    // from the server, which shows that one was started.
    auto r = run_ovix({{"track", "--seconds", "1"}, {{"OVIX_SERVER_PATH", std::nullopt}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the configuration names no device"), std::string::npos) << r.err;
}

// The server's reason reaches the terminal, and the log named is the server's own.
TEST_F(Track, ADeviceThatFailsEndsWithItsReasonAndTheServersLog) {
    auto env = write_still_scene(home_);
    // The scene's environment holds the path of the camera script. Dereferencing relies on the
    // scene helper having set this variable: operator[] would add an empty optional for a missing
    // key.
    ovx_test::write_file(*env["OVIX_TESTDRV_SCRIPT"], "initfail\n");
    auto r = run_ovix({{"track", "--seconds", "5"}, env});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the webcam 'testcam0' could not be started"), std::string::npos) << r.err;
    const std::string marker = "(details in the log file ";
    const auto at = r.err.find(marker);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The marker is 25 characters long: found at 60, with the closing bracket at 110, the path
    // starts at 85 and has 110 - 60 - 25 = 25 characters. A path that itself contains a closing
    // bracket would be cut short.
    const std::string log = r.err.substr(at + marker.size(), r.err.find(')', at) - at - marker.size());
    EXPECT_NE(ovx_test::read_file(log).find("Tracking server for client"), std::string::npos) << log;
}

// A camera that runs without ever sending a frame (a Wiimote without its relay) fails a timed
// run as a camera that did not start does: exit 1 with the server's word and its log.
TEST_F(Track, ATimedRunWithoutAnyPoseFailsWithTheServersWord) {
    auto env = write_still_scene(home_);
    ovx_test::write_file(*env["OVIX_TESTDRV_SCRIPT"], "interval 5000\n");
    auto r = run_ovix({{"track", "--seconds", "3"}, env});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The 3 s in the message repeats the --seconds value above; change both together.
    EXPECT_NE(r.err.find("ovix track: no pose in 3 s: no frames from the webcam 'testcam0'"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(details in the log file "), std::string::npos) << r.err;
}

// A configuration fault is told at once, not after the five seconds a device has to come up.
TEST_F(Track, AConfigurationFaultIsToldAtOnce) {
    auto env = write_still_scene(home_);
    std::string conf = home_.read_config();
    // 25 is the length of the text searched for, quotes included. If the scene's configuration
    // stops containing it, replace throws out_of_range and the test fails instead of running with
    // a valid device.
    conf.replace(conf.find("Capture-device = \"Webcam\""), 25, "Capture-device = \"Bogus\"");
    home_.write_config(conf);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = run_ovix({{"track", "--seconds", "5"}, env});
    // The bound lies below both the five-second device wait and the five seconds of --seconds, so
    // neither can have run out before the message came.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, ovx_test::deadline(std::chrono::milliseconds(4000)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Capture-device 'Bogus' is unknown (Tir, Webcam, Webcam-face, Wiimote, Udp)"), std::string::npos)
        << r.err;
}

} // namespace
