// `ovix wine run` as a process: what it starts and what ends with it. Needs no Wine: the
// "game" is an ordinary program, the "Wine" a script that notes how it was called.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outputs/wine/record/record_file.h"
#include "bridge/wine_program.h"
#include "bridge/wine_run.h"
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
using ovx_wine_test::Process;

std::string ovix() {
    return ovx_test::build_dir() + "/bin/ovix";
}


// The Wine a command line runs under, through the ways launchers write it.
TEST(WineProgram, TheGamesWineFromItsCommandLine) {
    struct Case {
        std::vector<std::string> command;
        const char* wine;
    } cases[] = {
        {{"wine", "game.exe"}, "wine"},
        {{"/usr/lib/wine/wine64", "C:\\game.exe"}, "/usr/lib/wine/wine64"},
        {{"/home/u/.local/share/lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine", "game.exe"},
         "/home/u/.local/share/lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine"},
        {{"wine64-stable", "game.exe"}, "wine64-stable"},
        {{"env", "-u", "DISPLAY", "WINEDEBUG=-all", "WINEPREFIX=/p", "wine", "game.exe"}, "wine"},
        {{"WINEESYNC=1", "wine", "game.exe"}, "wine"},
        {{"winecfg"}, ""},
        {{"wineserver", "-w"}, ""},
        {{"/games/start.sh"}, ""},
        {{"env", "/opt/x/bin/wine=not-a-variable"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& w : c.command)
            joined += w + " ";
        EXPECT_EQ(ovx_bridge::wine_of_command(c.command), c.wine) << joined;
    }
    EXPECT_EQ(ovx_bridge::helper_wine({"/games/start.sh"}, "/opt/wine/bin/wine"),
              "/opt/wine/bin/wine");
    EXPECT_EQ(ovx_bridge::helper_wine({"/x/wine", "g.exe"}, "/opt/wine/bin/wine"), "/x/wine")
        << "the game's Wine wins";
}

// Debian's wine64 package alone puts no `wine` on PATH: the system's Wine is then wine64.
TEST(WineProgram, SystemWineWithoutWineOnPath) {
    ovx_test::TempHome home;
    const std::string bin = home.path() + "/bin";
    ASSERT_EQ(std::system(("mkdir -p '" + bin + "'").c_str()), 0);
    ovx_test::write_file(bin + "/wine64", "#!/bin/sh\n");
    ASSERT_EQ(chmod((bin + "/wine64").c_str(), 0755), 0);
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(ovx_bridge::system_wine(), "wine64");
    ovx_test::write_file(bin + "/wine", "#!/bin/sh\n");
    ASSERT_EQ(chmod((bin + "/wine").c_str(), 0755), 0);
    EXPECT_EQ(ovx_bridge::system_wine(), "wine");
    setenv("PATH", (home.path() + "/nothing").c_str(), 1);
    EXPECT_EQ(ovx_bridge::system_wine(),
              access("/usr/lib/wine/wine64", X_OK) == 0 ? "/usr/lib/wine/wine64" : "wine");
    setenv("PATH", saved.c_str(), 1);
}

// A killed `ovix wine run` (SIGKILL, a crash, the OOM killer) must not leave its bridge and the
// bridge's tracking server running on, holding the tracker.
TEST(WineRun, KilledRunTakesItsBridgeAndTrackingServerAlong) {
    ASSERT_FALSE(ovx_test::build_dir().empty());
    ovx_test::TempHome home;
    home.write_config(ovx_test::testcam_cap_config(ovx_test::build_dir()));
    ovx_scene::TrajectoryScript still{.interval_us = 5000, .centre_frames = 60000};
    ASSERT_FALSE(ovx_scene::write_trajectory_script(home.path() + "/camera.script", still).empty());
    const std::string record = home.path() + "/record";
    Process run({ovix(), "wine", "run", "--prefix", home.path() + "/no prefix", "--record", record,
                 "--no-helper", "--", "sleep", "300"},
                {{"OVIX_TESTDRV_SCRIPT", home.path() + "/camera.script"},
                 {"OVIX_LIB_DIR", ovx_test::build_dir() + "/lib/testdriver/"}});
    ovx_wine_record r{};
    std::string why;
    ASSERT_TRUE(ovx_test::wait_until(
        [&] {
            return ovx_bridge::read_record_file(record, &r, &why) &&
                   ovx_wine_is_live(&r, ovx_bridge::realtime_ms());
        },
        30s))
        << "the bridge never went live: " << why;
    const pid_t bridge = pid_t(r.bridge_pid);
    pid_t server = 0;
    ASSERT_TRUE(ovx_test::wait_until(
        [&] {
            const auto c = ovx_test::children_of(bridge);
            server = c.empty() ? 0 : c.front();
            return server != 0;
        },
        10s))
        << "the bridge's tracking server was not found";
    pid_t game = 0;
    for (pid_t c : ovx_test::children_of(run.pid()))
        if (c != bridge)
            game = c;
    ASSERT_NE(game, 0);

    run.kill_now(SIGKILL);
    run.wait_exit(10s);
    EXPECT_TRUE(ovx_test::wait_until([&] { return ovx_test::process_ended(bridge) && ovx_test::process_ended(server); }, 10s))
        << "bridge " << bridge << (ovx_test::process_ended(bridge) ? " ended" : " still runs") << ", server "
        << server << (ovx_test::process_ended(server) ? " ended" : " still runs");
    kill(game, SIGKILL); // the game is the user's and not ours to end: the test's own `sleep`
}

// Plain Wine and Lutris: the game runs under the Wine of the command line, which may be neither
// `wine` nor on PATH (Debian's wine64 alone, a Lutris runner). TrackIR.exe must be started by that
// same Wine, or a second wineserver (or a "version mismatch") meets the game's.
TEST(WineRun, HelperStartsWithTheWineOfTheGamesCommand) {
    ASSERT_FALSE(ovx_test::build_dir().empty());
    ovx_test::TempHome home;
    const std::string prefix = home.path() + "/pfx", files = home.path() + "/files",
                      bin = home.path() + "/runner/bin";
    ASSERT_EQ(std::system(
                  ("mkdir -p '" + prefix + "/drive_c' '" + files + "/x86' '" + bin + "'").c_str()),
              0);
    ovx_test::write_file(prefix + "/user.reg", "WINE REGISTRY Version 2\n\n");
    ovx_test::write_file(prefix + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    // Enough of a PE image for the machine check: MZ, the PE header at 64, x86-64.
    std::string pe(128, '\0');
    pe[0] = 'M', pe[1] = 'Z', pe[60] = 64;
    pe.replace(64, 4, std::string("PE\0\0", 4));
    for (const char* f : {"NPClient.dll", "FreeTrackClient.dll"}) {
        pe[68] = char(0x4c), pe[69] = char(0x01);
        ovx_test::write_file(files + "/" + f, pe);
    }
    pe[68] = char(0x64), pe[69] = char(0x86);
    for (const char* f : {"NPClient64.dll", "FreeTrackClient64.dll", "TrackIR.exe"})
        ovx_test::write_file(files + "/" + f, pe);
    const std::string wine = bin + "/wine64", log = home.path() + "/wine calls";
    ovx_test::write_file(wine, "#!/bin/sh\necho \"$0 $*\" >> \"" + log + "\"\n");
    ASSERT_EQ(chmod(wine.c_str(), 0755), 0);

    Process run(
        {ovix(), "wine", "run", "--prefix", prefix, "--record", home.path() + "/record", "--", wine,
         "game.exe"},
        {{"OVIX_WINE_DIR", files}, {"PATH", "/usr/bin:/bin"}, {"OVIX_WINE", "/nonexistent/wine"}});
    EXPECT_EQ(run.wait_exit(60s), 0) << "the game's status (the script's) is the run's";
    std::ifstream in(log);
    std::stringstream calls;
    calls << in.rdbuf();
    EXPECT_NE(calls.str().find(wine + " C:\\Program Files\\ovix\\TrackIR.exe"), std::string::npos)
        << "TrackIR.exe was not started by the game's Wine; calls:\n"
        << calls.str();
    EXPECT_NE(calls.str().find(wine + " game.exe"), std::string::npos) << calls.str();
}

// Proton starts TrackIR.exe through its launch hook, which some Proton versions break: the run
// notices that no helper ever beat in the record while the game runs, and says so.
TEST(WineRun, SaysWhenProtonDidNotStartTrackirExe) {
    ovx_test::TempHome home; // no tracker configured: the bridge ends at once, the record stays
    const std::string compat = home.path() + "/steamapps/compatdata/42",
                      files = home.path() + "/files";
    ASSERT_EQ(std::system(("mkdir -p '" + compat + "/pfx/drive_c' '" + files + "/x86'").c_str()),
              0);
    ovx_test::write_file(compat + "/pfx/user.reg", "WINE REGISTRY Version 2\n\n");
    ovx_test::write_file(compat + "/pfx/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    std::string pe(128, '\0');
    pe[0] = 'M', pe[1] = 'Z', pe[60] = 64;
    pe.replace(64, 4, std::string("PE\0\0", 4));
    pe[68] = char(0x64), pe[69] = char(0x86);
    for (const char* f : {"NPClient64.dll", "FreeTrackClient64.dll", "TrackIR.exe"})
        ovx_test::write_file(files + "/" + f, pe);
    std::string why;
    ovx_bridge::RunOptions r;
    r.prefix = ovx_bridge::find_prefix(compat, "", &why);
    ASSERT_TRUE(r.prefix.proton);
    r.setup.files_dir = files;
    r.setup.record_path = r.bridge.record_path = home.path() + "/record";
    r.helper_wait_ms = 300;
    std::vector<std::string> said;
    // The game: runs a few seconds, never starts the helper (as a Proton with a broken hook).
    const int status = ovx_bridge::run_with_bridge(
        r, {"sleep", "2"}, [&](const std::string& m) { said.push_back(m); });
    EXPECT_EQ(status, 0);
    std::string all;
    for (const std::string& m : said)
        all += m + "\n";
    EXPECT_NE(all.find("TrackIR.exe has not started 0 s after the game: Proton did not run it"),
              std::string::npos)
        << all;
}

} // namespace
