// End to end in real Wine: the scripted test camera -> ovx_server1 -> libovix -> `ovix wine
// bridge` -> the bridge record -> NPClient64.dll inside Wine -> the TrackIR test game. Every
// pose the game shows must be one of the trajectory's, in order, through a profile of identity
// curves. Then the bridge is killed while the game polls (the game hears "not present" within a
// second) and started again (tracking comes back). And `ovix wine run` as a launch option.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "outputs/wine/record/record_file.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "testing/support/build_tree.h"
#include "testing/support/processes.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/testcam_config.h"
#include "tests/wine/wine_env.h"
#include "outputs/wine/record/record_reader.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ovx_wine_test::Process;

// 6 s at the centre (the game and Wine come up meanwhile), the trajectory at half size (which
// keeps the cap's points unambiguous: see the X-Plane chain test), then a resting pose.
constexpr ovx_scene::TrajectoryScript kRun{.interval_us = 5000, .centre_frames = 1200, .moving_frames = 400,
                                           .rate = 20.0, .scale = 0.5, .rest = {6.0, 15.0, 3.0, 10.0, -5.0, 20.0},
                                           .resting_frames = 6000};
// The pose computation's own error over this range, plus the game's three printed decimals.
constexpr double angle_tolerance = 0.03;       // degrees
constexpr double translation_tolerance = 0.03; // mm
constexpr float D = 16383.0f / 180.0f, M = 16383.0f / 500.0f;

std::string identity_profile() {
    std::string text = "\n[Default]\nTitle = \"Default\"\nFilter-factor = \"0\"\n";
    for (const char* p : {"Pitch", "Yaw", "Roll", "Xtranslation", "Ytranslation", "Ztranslation"}) {
        const std::string a = p, limit = a.find("translation") != std::string::npos ? "300" : "90";
        text += a + "-enabled = \"Yes\"\n" + a + "-inverted = \"No\"\n" + a + "-deadzone = \"0.0\"\n" + a +
                "-left-curvature = \"0.5\"\n" + a + "-right-curvature = \"0.5\"\n" + a + "-sensitivity = \"1.0\"\n" +
                a + "-left-limit = \"" + limit + "\"\n" + a + "-right-limit = \"" + limit + "\"\n" + a +
                "-filter = \"0.0\"\n";
    }
    return text;
}

struct Seen {
    unsigned frame;
    ovx_scene::head_pose pose; // back in ovix's axes and units
};

// A frame line of the test game, turned back from TrackIR's axes and scale.
bool parse_frame(const std::string& line, Seen* s) {
    unsigned status;
    float yaw, pitch, roll, x, y, z;
    if (std::sscanf(line.c_str(), "frame %u status %u yaw %f pitch %f roll %f x %f y %f z %f", &s->frame, &status, &yaw,
                    &pitch, &roll, &x, &y, &z) != 8)
        return false;
    s->pose = {-pitch / D, yaw / D, roll / D, -x / M, y / M, z / M};
    return true;
}

class WineChain : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string why = ovx_wine_test::missing_pieces(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(prefix_.ok());
        ASSERT_FALSE(ovx_test::build_dir().empty());
        home_.write_config(ovx_test::testcam_cap_config(ovx_test::build_dir(), "Align-translations = \"no\"\n") +
                           identity_profile());
        ASSERT_NO_FATAL_FAILURE(write_script());
        record_path_ = home_.path() + "/record";
        std::string out;
        ASSERT_TRUE(prefix_.set_up(record_path_, &out)) << out;
        setenv("OVIX_TESTDRV_SCRIPT", (home_.path() + "/camera.script").c_str(), 1);
        setenv("OVIX_LIB_DIR", (ovx_test::build_dir() + "/lib/testdriver/").c_str(), 1);
        unsetenv("OVIX_SERVER_PATH");
    }
    void TearDown() override { unsetenv("OVIX_TESTDRV_SCRIPT"); }

    void write_script() {
        truth_ = ovx_scene::write_trajectory_script(home_.path() + "/camera.script", kRun);
        ASSERT_FALSE(truth_.empty());
    }
    static bool matches(const ovx_scene::head_pose& a, const ovx_scene::head_pose& b) {
        return std::fabs(a.yaw - b.yaw) <= angle_tolerance && std::fabs(a.pitch - b.pitch) <= angle_tolerance &&
               std::fabs(a.roll - b.roll) <= angle_tolerance && std::fabs(a.tx - b.tx) <= translation_tolerance &&
               std::fabs(a.ty - b.ty) <= translation_tolerance && std::fabs(a.tz - b.tz) <= translation_tolerance;
    }
    std::unique_ptr<Process> start_bridge() {
        return std::make_unique<Process>(
            std::vector<std::string>{ovx_test::build_dir() + "/bin/ovix", "wine", "bridge", "--record", record_path_},
            std::map<std::string, std::string>{});
    }
    std::unique_ptr<Process> start_game(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ovx_wine_test::wine64(), ovx_wine_test::test_game("np_game64.exe")};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, ovx_wine_test::wine_env(prefix_, record_path_));
    }

    ovx_test::TempHome home_;
    ovx_wine_test::Prefix prefix_;
    std::string record_path_;
    std::vector<ovx_scene::head_pose> truth_;
};

TEST_F(WineChain, GameFollowsTheTrajectoryAndSurvivesTheBridgeGoingAndComingBack) {
    auto game = start_game({"--frames", "100000", "--seconds", "120", "--poll-ms", "1"});
    ASSERT_GE(game->wait_line([](const std::string& l) { return l == "absent 1"; }, 20s), 0)
        << "no bridge yet: the game must hear \"not present\"\n" << game->text();
    auto bridge = start_bridge();
    ASSERT_GE(bridge->wait_line([](const std::string& l) { return l.find("bridge running") != std::string::npos; }, 20s), 0)
        << bridge->text();

    // Follow the game's frames until it has shown the resting pose for a while.
    const std::size_t rest_start = kRun.centre_frames + kRun.moving_frames;
    std::size_t at = 0, line = 0, frames = 0, resting = 0;
    double yaw_min = 0, yaw_max = 0;
    const auto limit = Clock::now() + ovx_test::deadline(60s);
    while (resting < 100 && Clock::now() < limit) {
        Seen s;
        const long i = game->wait_line([&](const std::string& l) { return parse_frame(l, &s); }, 5s, line);
        ASSERT_GE(i, 0) << "the game stopped seeing new frames after script frame " << at << "\n" << bridge->text();
        line = std::size_t(i) + 1;
        ASSERT_NE(s.frame, 0u) << "frame number 0 is never sent";
        std::size_t k = at;
        while (k < truth_.size() && !matches(s.pose, truth_[k]))
            ++k;
        ASSERT_LT(k, truth_.size()) << "after script frame " << at << " the game shows a pose off the trajectory: yaw "
                                    << s.pose.yaw << " pitch " << s.pose.pitch << " roll " << s.pose.roll << " t "
                                    << s.pose.tx << ' ' << s.pose.ty << ' ' << s.pose.tz;
        at = k;
        ++frames;
        if (at >= rest_start)
            ++resting;
        yaw_min = std::min(yaw_min, s.pose.yaw);
        yaw_max = std::max(yaw_max, s.pose.yaw);
    }
    ASSERT_EQ(resting, 100u) << "the trajectory did not come through in time; reached frame " << at;
    EXPECT_GT(frames, kRun.moving_frames / 2) << "the game saw the head move frame by frame";
    EXPECT_GT(yaw_max - yaw_min, 10.0) << "the view turned through the trajectory's yaw range";

    ovx_bridge::GameInfo g;
    ovx_wine_record r{};
    std::string why;
    ASSERT_TRUE(ovx_bridge::read_record_file(record_path_, &r, &why)) << why;
    EXPECT_EQ(r.game_protocol, OVX_WINE_PROTO_NPCLIENT);
    EXPECT_STREQ(r.game_name, "np_game64.exe");
    EXPECT_GE(bridge->wait_line([](const std::string& l) { return l.find("game connected: np_game64.exe, id 1000") != std::string::npos; }, 5s), 0)
        << bridge->text();

    // `ovix wine check` sees it all working, and names the game.
    {
        const std::string cmd = "OVIX_WINE_DIR='" + ovx_wine_test::wine_files() + "' '" + ovx_test::build_dir() +
                                "/bin/ovix' wine check --prefix '" + prefix_.dir() + "' --record '" + record_path_ + "' 2>&1";
        int status = -1;
        const std::string out = ovx_test::command_output(cmd, &status);
        EXPECT_EQ(status, 0) << out;
        for (const char* want : {"ok      bridge running (pid ", "ok      poses flowing (pose ",
                                 "ok      last game: np_game64.exe, id 1000, through TrackIR (NPClient), ",
                                 "everything is in place"})
            EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    }

    // The bridge dies without a word while the game polls.
    const std::size_t before_kill = game->lines().size();
    const auto killed_at = Clock::now();
    bridge->kill_now(SIGKILL);
    ASSERT_GE(game->wait_line([](const std::string& l) { return l == "absent 1"; }, 5s, before_kill), 0) << game->text();
    const double gone_after = std::chrono::duration<double>(Clock::now() - killed_at).count();
    EXPECT_LT(gone_after, 1.0 * ovx_test::deadline_factor()) << "the game must hear \"not present\" within a second";
    bridge->wait_exit(10s);

    // Back again: a new bridge, a new server, the script from its start (the head at the centre).
    const std::size_t before_return = game->lines().size();
    auto again = start_bridge();
    ASSERT_GE(game->wait_line([](const std::string& l) { return l == "present"; }, 30s, before_return), 0) << game->text();
    // New frames flow again and show the head at the centre, where the script has it.
    Seen s;
    const long centred = game->wait_line(
        [&](const std::string& l) { return parse_frame(l, &s) && matches(s.pose, truth_[0]); }, 20s, before_return);
    EXPECT_GE(centred, 0) << "tracking did not come back with the centre pose\n" << again->text();
    again->kill_now(SIGTERM);
    EXPECT_EQ(again->wait_exit(20s), 0) << again->text();
    game->kill_now(SIGKILL);
}

// The launch option: `ovix wine run --prefix P -- wine64 game.exe` sets the prefix up itself,
// tracks while the game runs and stops when it ends.
TEST_F(WineChain, RunSetsUpStartsTheBridgeAndEndsWithTheGame) {
    // A prefix without our values: run must set it up.
    ASSERT_EQ(std::system(("rm -rf '" + prefix_.dir() + "/drive_c/Program Files/ovix'").c_str()), 0);
    std::vector<std::string> argv = {ovx_test::build_dir() + "/bin/ovix", "wine", "run", "--prefix", prefix_.dir(),
                                     "--record", record_path_, "--", ovx_wine_test::wine64(),
                                     ovx_wine_test::test_game("np_game64.exe"), "--frames", "20", "--seconds", "60"};
    auto env = ovx_wine_test::wine_env(prefix_, record_path_);
    env.erase("OVIX_WINE_RECORD"); // run hands it to the game itself
    env["OVIX_WINE_DIR"] = ovx_wine_test::wine_files();
    auto run = std::make_unique<Process>(argv, env);
    ASSERT_GE(run->wait_line([](const std::string& l) { return l == "done 20"; }, 90s), 0) << run->text();
    EXPECT_EQ(run->wait_exit(30s), 0) << run->text();
    ovx_wine_record r{};
    std::string why;
    ASSERT_TRUE(ovx_bridge::read_record_file(record_path_, &r, &why)) << why;
    EXPECT_EQ(r.state, OVX_WINE_STOPPED) << "the bridge ended with the game";
    EXPECT_GT(r.pose_counter, 0u);
}

std::string command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s;
}

// `ovix wine run` killed outright while the game plays: the bridge, its tracking server and
// TrackIR.exe (started under the game's Wine) must not run on, holding the tracker.
TEST_F(WineChain, AKilledRunTakesTheBridgeItsServerAndTrackirExeAlong) {
    std::vector<std::string> argv = {ovx_test::build_dir() + "/bin/ovix", "wine", "run", "--prefix", prefix_.dir(),
                                     "--record", record_path_, "--", ovx_wine_test::wine64(),
                                     ovx_wine_test::test_game("np_game64.exe"), "--frames", "100000", "--seconds", "120"};
    auto env = ovx_wine_test::wine_env(prefix_, record_path_);
    env.erase("OVIX_WINE_RECORD");
    auto run = std::make_unique<Process>(argv, env);
    ASSERT_GE(run->wait_line([](const std::string& l) { return l.rfind("frame ", 0) == 0; }, 60s), 0) << run->text();
    ovx_wine_record r{};
    std::string why;
    ASSERT_TRUE(ovx_test::wait_until(
        [&] { return ovx_bridge::read_record_file(record_path_, &r, &why) && r.helper_beat_s != 0; }, 20s))
        << "TrackIR.exe never beat: " << why;
    const pid_t bridge = pid_t(r.bridge_pid);
    const std::vector<pid_t> servers = ovx_test::children_of(bridge);
    ASSERT_FALSE(servers.empty()) << "the bridge's tracking server";
    pid_t helper = 0, game = 0;
    for (pid_t c : ovx_test::children_of(run->pid())) {
        const std::string cmd = command_line(c);
        if (cmd.find("TrackIR.exe") != std::string::npos)
            helper = c;
        else if (cmd.find("np_game64.exe") != std::string::npos)
            game = c;
    }
    ASSERT_NE(helper, 0) << "TrackIR.exe among the run's children";

    run->kill_now(SIGKILL);
    run->wait_exit(10s);
    EXPECT_TRUE(ovx_test::wait_until([&] { return ovx_test::process_ended(bridge) && ovx_test::process_ended(servers.front()) && ovx_test::process_ended(helper); }, 10s))
        << "still running: bridge " << !ovx_test::process_ended(bridge) << ", server "
        << !ovx_test::process_ended(servers.front()) << ", TrackIR.exe " << !ovx_test::process_ended(helper);
    if (game != 0)
        kill(game, SIGKILL); // the user's game runs on by design; this one is the test's
}

// No tracker configured: the bridge says what to do, ends, and leaves a record games read as
// "not present" (the game side of that is in wine_game_test).
TEST(WineBridgeAlone, NoTrackerConfiguredIsSaidAndTheRecordSaysNotPresent) {
    ASSERT_FALSE(ovx_test::build_dir().empty());
    ovx_test::TempHome home; // no configuration at all
    const std::string record = home.path() + "/record";
    Process bridge({ovx_test::build_dir() + "/bin/ovix", "wine", "bridge", "--record", record}, {});
    EXPECT_EQ(bridge.wait_exit(30s), 1) << bridge.text();
    EXPECT_GE(bridge.wait_line([](const std::string& l) { return l.find("ovix config init") != std::string::npos; }, 5s),
              0)
        << bridge.text();
    ovx_wine_record r{};
    std::string why;
    ASSERT_TRUE(ovx_bridge::read_record_file(record, &r, &why)) << why;
    EXPECT_FALSE(ovx_wine_is_live(&r, ovx_bridge::realtime_ms()));
}

} // namespace
