// ovx_server1 driven directly through its command line and a record made by the test: argument
// checks, start failures that must reach the client as ERROR, and the ways it must end.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ovix/comm.h"
#include "common/ipc/ipc_utils.h"
#include "core/capture/cal.h"
#include "tests/client/app_scene.h"
#include "testing/support/build_tree.h"
#include "server/control/control_fifo.h"
#ifdef OVIX_TEST_BUTTONS
#include "testing/fakeevdev/fake_input_device.h"
#endif
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/testcam_config.h"

namespace {

using ovx_test::build_dir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The child process runs the program at args[0] with args as its command line, and the parent gets
// the pid at once. Whoever calls this must reap that pid, through wait_for or a waitpid of its
// own.
pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // The array borrows the strings' own buffers, so args must stay alive and unchanged until
        // execv has copied them into the new program.
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached when execv failed. _exit leaves without running the exit handlers and stream
        // flushes inherited from the test process, and 127 differs from the 0 and 1 that the tests
        // expect.
        _exit(127);
    }
    return pid;
}

// Exit status, or -1 when the process did not end within the limit.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    // Polls without blocking, so a hanging process costs no more than the limit. A death by signal
    // is folded into the result as 128 plus the signal number: SIGKILL (9) gives 137. After a -1
    // the process has not been reaped and the pid still belongs to the caller.
    for (auto end = Clock::now() + ovx_test::deadline(limit); Clock::now() < end; std::this_thread::sleep_for(2ms))
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return -1;
}

std::string server_path() { return build_dir() + "/bin/ovx_server1"; }

struct ArgsCase {
    const char* name;
    std::vector<std::string> args; // after the program path; "FILE" is replaced by a real record
};

class ServerArguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ServerArguments, WrongCommandLinesEndWithStatusOne) {
    ovx_test::TempHome home;
    std::vector<std::string> args{server_path()};
    // "PID" becomes the id of this test process, a client that really exists, so in the
    // SharedFileMissing case the file is the one argument left to object to.
    for (const auto& a : GetParam().args)
        args.push_back(a == "PID" ? std::to_string(getpid()) : a);
    pid_t pid = spawn(args);
    EXPECT_EQ(wait_for(pid, 5s), 1);
    // args[0] is the program and args[1] the profile, so args[2] is the file name that was passed
    // on.
    if (std::string(GetParam().name) == "SharedFileMissing") {
        EXPECT_NE(access(args[2].c_str(), F_OK), 0) << "no shared file is ever made by the server";
    }
}

// The last argument turns each case's name into the test's name, which GoogleTest requires to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, ServerArguments,
    ::testing::Values(ArgsCase{"None", {}}, ArgsCase{"TooFew", {"Default", "/tmp/x"}},
                      ArgsCase{"PidNotANumber", {"Default", "/tmp/x", "abc"}},
                      ArgsCase{"PidZero", {"Default", "/tmp/x", "0"}},
                      ArgsCase{"PidNegative", {"Default", "/tmp/x", "-5"}},
                      ArgsCase{"PidTrailingGarbage", {"Default", "/tmp/x", "12x"}},
                      ArgsCase{"SharedFileMissing", {"Default", "/tmp/ovx_mmap-none-such", "PID"}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A record made the way the client makes it, and a server started on it.
class Server : public ::testing::Test {
  protected:
    // Plays the client's part before a server exists: maps a new shared file, keeps its name for
    // the server's command line and raises preparing_start. The tests recognise the takeover by
    // that flag falling back to 0, so it must be set before start_server. OVIX_LIB_DIR is set
    // afresh for every test, which also undoes the change a ServerReasons case may have made.
    void SetUp() override {
        ASSERT_FALSE(build_dir().empty());
        ASSERT_TRUE(ovx_int_mmap_file_exclusive(sizeof(ovx_shared_file), &map_));
        file_ = map_.fname;
        with([](ovx_comm& c) { c.preparing_start = 1; });
        setenv("OVIX_LIB_DIR", (build_dir() + "/lib/testdriver/").c_str(), 1);
    }
    void TearDown() override {
        // A pid of -1 must not get through to kill, where it would address every process this user
        // may signal. server_ is positive just while a started server has not been reaped.
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
        ovx_int_unmap_file(&map_);
        unsetenv("OVIX_TESTDRV_SCRIPT");
    }
    // Runs f on the live record with the semaphore held, so f should be short. The record is
    // viewed here as ovx_comm and in report() as ovx_shared_file from the same address, which
    // relies on ovx_comm lying at the start of the shared file.
    void with(const std::function<void(ovx_comm&)>& f) {
        ovx_int_lockSemaphore(map_.sem);
        f(*static_cast<ovx_comm*>(map_.data));
        ovx_int_unlockSemaphore(map_.sem);
    }
    ovx_server_report report() {
        ovx_server_report r{};
        ovx_int_lockSemaphore(map_.sem);
        r = static_cast<ovx_shared_file*>(map_.data)->report;
        ovx_int_unlockSemaphore(map_.sem);
        // Terminates both copied texts in their last byte, so that comparing or printing them
        // cannot run past the arrays whatever the shared memory held.
        r.reason[sizeof r.reason - 1] = '\0';
        r.log_file[sizeof r.log_file - 1] = '\0';
        return r;
    }
    ovx_comm read() {
        ovx_comm c{};
        with([&c](ovx_comm& r) { c = r; });
        return c;
    }
    // The condition gets a copy of the record taken under the lock, and runs after the lock is
    // released. It may therefore call report() or read() itself, as RunningWithoutFramesIsTold
    // does.
    bool eventually(const std::function<bool(const ovx_comm&)>& cond, std::chrono::milliseconds limit = 10000ms) {
        for (auto end = Clock::now() + ovx_test::deadline(limit); Clock::now() < end; std::this_thread::sleep_for(2ms))
            if (cond(read()))
                return true;
        return false;
    }
    // Call this before start_server: the server inherits the environment as it stands at the fork,
    // so a script path set later would not reach it. Tests that alter the configuration also read
    // it back after this call.
    void start_scene() {
        std::string script = ovx_test::write_app_scene(home_, build_dir(), 0, 100000, 5000);
        setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    }
    void start_server(pid_t client) {
        server_ = spawn({server_path(), "Default", file_, std::to_string(client)});
    }
    // Forgets the pid once the process is reaped, because the system may give the number to
    // another process that TearDown would then kill. On a timeout the pid is kept, so TearDown
    // still ends the server.
    int server_exit(std::chrono::milliseconds limit) {
        int r = wait_for(server_, limit);
        if (r != -1)
            server_ = -1;
        return r;
    }

    ovx_test::TempHome home_;
    mmap_s map_{};
    std::string file_;
    pid_t server_ = -1;
};

TEST_F(Server, TakesOverRunsAndStopsOnCommand) {
    start_scene();
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.preparing_start == 0 && c.state == RUNNING; }));
    EXPECT_NE(access(file_.c_str(), F_OK), 0) << "the name is gone once the server took over";
    uint32_t first = read().pose.counter;
    EXPECT_TRUE(eventually([first](const ovx_comm& c) { return c.pose.counter > first; }))
        << "both mappings still share the record";
    EXPECT_STREQ(report().reason, "") << "nothing to complain about";
    with([](ovx_comm& c) { c.cmd = STOP_CMD; });
    EXPECT_EQ(server_exit(3000ms), 0);
    // The record can still be read after the server has exited, since this process holds its own
    // mapping of it.
    EXPECT_EQ(read().state, STOPPED);
}

// Frames that bring no new pose still bring news: whether the pose holds, and how sure the
// tracker was of the frame.
TEST_F(Server, PublishesHeldAndConfidenceWithEveryFrame) {
    std::string script = ovx_test::write_face_scene(home_, build_dir(), ovx_test::face_hold_stretches(), 5000);
    setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) {
        return c.state == RUNNING && c.pose.counter > 0 && c.pose.held == 0 && c.pose.confidence == 100;
    })) << "followed with a sure tracker";
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.pose.confidence == ovx_test::face_unsure_percent; }));
    const ovx_comm held = read();
    EXPECT_EQ(held.pose.held, 1);
    EXPECT_EQ(held.state, RUNNING) << "holding is no failure";
    EXPECT_NEAR(held.pose.raw_yaw, ovx_test::face_followed_yaw, 1.0);
    EXPECT_TRUE(eventually([&held](const ovx_comm& c) { return c.pose.held == 0 && c.pose.counter > held.pose.counter; }));
    const ovx_comm regained = read();
    EXPECT_EQ(regained.pose.confidence, 90);
    EXPECT_NEAR(regained.pose.raw_yaw, ovx_test::face_regained_yaw, 1.0);
    with([](ovx_comm& c) { c.cmd = STOP_CMD; });
    EXPECT_EQ(server_exit(3000ms), 0);
}

TEST_F(Server, MissingModelReadsAsErrorOnceTakenOver) {
    // The Global section has an Input entry but no Model entry, and no model section follows.
    home_.write_config("[Global]\nInput = \"Testcam\"\n\n[Testcam]\nCapture-device = \"Webcam\"\n"
                       "Capture-device-id = \"x\"\n");
    start_server(getpid());
    EXPECT_TRUE(eventually([](const ovx_comm& c) { return c.preparing_start == 0 && c.state == ERROR; }));
    // The server reports ERROR and stays up, so it still has to be told to stop.
    with([](ovx_comm& c) { c.cmd = STOP_CMD; });
    EXPECT_EQ(server_exit(3000ms), 0);
}

TEST_F(Server, DeviceThatNeverComesUpReadsAsError) {
    start_scene();
    std::string conf = ovx_test::read_file(home_.config_file());
    // 25 is the length of the text being replaced: 17 characters up to the opening quote and 8 for
    // the quoted name. The search cannot stop at Capture-device-id, where a hyphen follows instead
    // of a space.
    conf.replace(conf.find("Capture-device = \"Webcam\""), 25, "Capture-device = \"Nonesuch\"");
    home_.write_config(conf);
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.preparing_start == 0; }));
    EXPECT_TRUE(eventually([](const ovx_comm& c) { return c.state == ERROR; }, 8000ms));
}

struct EndCase {
    const char* name;
    int signal; // 0: the client process dies
};

// Server is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class ServerEnds : public Server, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ServerEnds, CleanlyAndWithinOneSecond) {
    start_scene();
    pid_t client = getpid();
    // The test process cannot die to show what the server does without its client, so a sleeping
    // process is named as the client and killed instead.
    pid_t stand_in = -1;
    if (GetParam().signal == 0) {
        stand_in = spawn({"/bin/sleep", "30"});
        client = stand_in;
    }
    start_server(client);
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == RUNNING; }));
    auto t0 = Clock::now();
    if (stand_in > 0) {
        kill(stand_in, SIGKILL);
        // Reaping matters here: a killed child stays a zombie, and its pid goes on existing, until
        // its parent has waited for it.
        waitpid(stand_in, nullptr, 0);
    } else {
        kill(server_, GetParam().signal);
    }
    // Zero shows that the server handled the signal and left by itself. Had SIGTERM (15) simply
    // killed it, wait_for would have answered 143.
    EXPECT_EQ(server_exit(1000ms), 0) << "ended cleanly within a second";
    EXPECT_LT(Clock::now() - t0, ovx_test::deadline(1000ms));
    EXPECT_NE(access(file_.c_str(), F_OK), 0) << "the server removed the record's file";
}

INSTANTIATE_TEST_SUITE_P(Causes, ServerEnds,
                         ::testing::Values(EndCase{"ClientGone", 0}, EndCase{"Term", SIGTERM}, EndCase{"Int", SIGINT},
                                           EndCase{"Hup", SIGHUP}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Configuration faults reach the client as ERROR with their reason at once, long before the
// five seconds a device is given to come up.
struct ReasonCase {
    const char* name;
    const char* config_from;   // text of the test camera's configuration to replace ("" keeps it)
    // An empty text deletes the matched part, which is how NoInputEntry loses its Input line.
    const char* config_to;
    bool empty_driver_dir;     // OVIX_LIB_DIR names a directory without drivers
    const char* reason;        // the reason's text; "DRIVERS" stands for that directory
};

class ServerReasons : public Server, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ServerReasons, ConfigurationFaultsAreToldAtOnce) {
    const ReasonCase& c = GetParam();
    start_scene();
    std::string conf = ovx_test::read_file(home_.config_file());
    if (*c.config_from != '\0') {
        // Stops the case when its text is no longer in the generated configuration; replace would
        // throw on a position of npos.
        ASSERT_NE(conf.find(c.config_from), std::string::npos);
        conf.replace(conf.find(c.config_from), std::strlen(c.config_from), c.config_to);
    }
    home_.write_config(conf);
    const std::string drivers = home_.path() + "/no-drivers";
    if (c.empty_driver_dir) {
        // The directory exists but is empty, so the fault the server meets is the missing driver
        // library. The variable replaces the one from SetUp and must be set before the server
        // starts.
        ASSERT_EQ(mkdir(drivers.c_str(), 0700), 0);
        setenv("OVIX_LIB_DIR", drivers.c_str(), 1);
    }
    const auto t0 = Clock::now();
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& cm) { return cm.preparing_start == 0 && cm.state == ERROR; }));
    const auto took = Clock::now() - t0;
    std::string expected = c.reason;
    // The directory lies in the temporary home and is known only at run time, so the table holds a
    // placeholder. The 7 is the length of "DRIVERS".
    if (const auto at = expected.find("DRIVERS"); at != std::string::npos)
        expected.replace(at, 7, drivers);
    EXPECT_EQ(std::string(report().reason), expected);
    EXPECT_LT(took, ovx_test::deadline(4000ms)) << "told before the device's start limit";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerReasons,
    ::testing::Values(
        ReasonCase{"UnknownDevice", "Capture-device = \"Webcam\"", "Capture-device = \"Bogus\"", false,
                   "Capture-device 'Bogus' is unknown (Tir, Webcam, Webcam-face, Wiimote, Udp)"},
        ReasonCase{"DeviceSectionMissing", "[Testcam]", "[Elsewhere]", false,
                   "the device section [Testcam] is missing or has no Capture-device entry"},
        ReasonCase{"NoInputEntry", "Input = \"Testcam\"\n", "", false,
                   "the configuration names no device: the Global section has no Input entry (`ovix config init` "
                   "writes one)"},
        ReasonCase{"DriverMissing", "", "", true, "driver DRIVERS/libwc.so.0 missing: reinstall ovix"},
        ReasonCase{"LandmarkModelMissing",
                   "Capture-device = \"Webcam\"\nCapture-device-id = \"testcam0\"\n\n[TestCap]\nModel-type = \"Cap\"",
                   "Capture-device = \"Webcam-face\"\nCapture-device-id = \"testcam0\"\n"
                   "Landmark-model = \"/nonexistent/face.dat\"\n\n[TestCap]\nModel-type = \"Face-landmarks\"",
                   false,
                   "the landmark model '/nonexistent/face.dat' is missing: install it with `sudo apt install "
                   "libdlib-data`, or name another file with Landmark-model in [Testcam]"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Server, ADeviceThatFailsToStartIsNamed) {
    std::string script = home_.path() + "/camera.script";
    ovx_test::write_file(script, "initfail\n");
    home_.write_config(ovx_test::testcam_cap_config(build_dir()));
    setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.preparing_start == 0 && c.state == ERROR; }));
    // Only the part naming the device is compared, leaving the rest of the message free to change.
    EXPECT_NE(std::string(report().reason).find("the webcam 'testcam0' could not be started"), std::string::npos)
        << report().reason;
}

// The window's Model page writes the head model and asks running servers to reload: the pose
// code takes the new model, and with it a new centre where the head now is (the old centre was
// measured with the old model), so a head turned away from the first frame reads straight.
TEST_F(Server, AReloadTakesAChangedHeadModel) {
    std::string script = ovx_test::write_app_scene(home_, build_dir(), 10, 100000, 5000);
    setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == RUNNING && c.pose.counter > 30; }));
    ASSERT_GT(std::fabs(read().pose.raw_yaw), 5.0f) << "the rest is turned from the first frame";
    std::string conf = home_.read_config();
    const std::string head_z = "Head-Z = \"50\"";
    ASSERT_NE(conf.find(head_z), std::string::npos);
    conf.replace(conf.find(head_z), head_z.size(), "Head-Z = \"120\"");
    home_.write_config(conf);
    std::string error;
    ASSERT_TRUE(eventually([&error](const ovx_comm&) { return ovx_control::send(ovx_control::Command::reload, &error) > 0; }))
        << error;
    EXPECT_TRUE(eventually([](const ovx_comm& c) { return std::fabs(c.pose.raw_yaw) < 0.5f; }))
        << "raw yaw " << read().pose.raw_yaw;
}

// A driver that knows why its device cannot start says so, and that is what the client reads.
TEST_F(Server, TheDriversOwnReasonReachesTheClient) {
    std::string script = home_.path() + "/camera.script";
    ovx_test::write_file(script, "reason the camera offers only MJPG, which ovix cannot read\ninitfail\n");
    home_.write_config(ovx_test::testcam_cap_config(build_dir()));
    setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.preparing_start == 0 && c.state == ERROR; }));
    EXPECT_EQ(std::string(report().reason), "the camera offers only MJPG, which ovix cannot read (see the log)");
}

// An unplugged webcam first stops sending, then fails: the notice about missing frames gives way
// to the failure's reason, which stays.
TEST_F(Server, AFailureAfterFramesStoppedKeepsItsReason) {
    std::string script = home_.path() + "/camera.script";
    std::string steps = "interval 10000\nframe 640 480 10 -5 12 40 -5 12 25 30 9\n";
    for (int i = 0; i < 300; ++i) // three seconds without frames
        steps += "noframe\n";
    steps += "error\n";
    ovx_test::write_file(script, steps);
    home_.write_config(ovx_test::testcam_cap_config(build_dir()));
    setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    start_server(getpid());
    ASSERT_TRUE(eventually([this](const ovx_comm&) {
        return std::string(report().reason).rfind("no frames from the webcam", 0) == 0;
    }));
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == ERROR; }));
    const std::string reason = report().reason;
    EXPECT_EQ(reason.rfind("tracking failed while running", 0), 0u) << reason;
}

// A camera that runs but sends nothing (a Wiimote without its relay, a webcam taken by another
// program) is reported after about two seconds.
TEST_F(Server, RunningWithoutFramesIsTold) {
    std::string script = home_.path() + "/camera.script";
    ovx_test::write_file(script, "interval 5000\n");
    home_.write_config(ovx_test::testcam_cap_config(build_dir()));
    setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == RUNNING; }));
    // The record passed in is ignored, because the reason lies outside ovx_comm and has to be
    // fetched with report().
    EXPECT_TRUE(eventually([this](const ovx_comm&) { return report().reason[0] != '\0'; }));
    EXPECT_EQ(std::string(report().reason),
              "no frames from the webcam 'testcam0': is it still connected, and is no other program using it?");
    EXPECT_EQ(read().state, RUNNING) << "only a word: tracking goes on";
}

TEST_F(Server, PublishesItsLogFile) {
    // Slots of its own: the shared ones may all be taken by other tests running meanwhile.
    const std::string logs = home_.path() + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    setenv("OVIX_LOG_DIR", logs.c_str(), 1);
    start_scene();
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == RUNNING; }));
    const std::string log = report().log_file;
    ASSERT_FALSE(log.empty());
    struct stat st{};
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a regular file, not a link";
    EXPECT_EQ(log.rfind(logs + "/ovix0", 0), 0u) << log;
    EXPECT_NE(ovx_test::read_file(log).find("Tracking server for client"), std::string::npos);
    unsetenv("OVIX_LOG_DIR");
}

#ifdef OVIX_TEST_BUTTONS
// Controller buttons, read from the libevdev double preloaded into the server. The buttons are
// set with `ovix config`, as a user sets them.
class ServerButtons : public Server {
  protected:
    void SetUp() override {
        Server::SetUp();
        inputs_ = home_.path() + "/input";
        ASSERT_EQ(mkdir(inputs_.c_str(), 0700), 0);
        setenv("OVIX_INPUT_DIR", inputs_.c_str(), 1);
        setenv("LD_PRELOAD", (build_dir() + "/lib/libfakeevdev.so").c_str(), 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        asan_ = asan != nullptr ? asan : "";
        // The preloaded double comes before the runtime under AddressSanitizer.
        setenv("ASAN_OPTIONS", (asan_ + ":verify_asan_link_order=0").c_str(), 1);
        start_scene();
    }
    void TearDown() override {
        Server::TearDown();
        unsetenv("LD_PRELOAD");
        unsetenv("OVIX_INPUT_DIR");
        setenv("ASAN_OPTIONS", asan_.c_str(), 1);
    }
    static int ovix_config(const std::string& args) {
        const std::string cmd = build_dir() + "/bin/ovix config " + args + " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    uint8_t recentres() { return read().pose.recentres; }

    std::string inputs_;
    std::string asan_;
};

TEST_F(ServerButtons, RecentreAndPauseFromTheNamedStickOnlyAndAgainAfterAReplug) {
    ASSERT_EQ(ovix_config("set Global Recentre-button 'Test Stick:BTN_TRIGGER_HAPPY3'"), 0);
    ASSERT_EQ(ovix_config("set Global Pause-button 'Test Stick:BTN_TRIGGER'"), 0);
    constexpr int happy3 = 0x2c2; // BTN_TRIGGER_HAPPY3
    constexpr int trigger = 0x120; // BTN_TRIGGER
    fake_evdev_input::Device other(inputs_, 1, "Other Pad", {happy3, trigger});
    auto stick = std::make_unique<fake_evdev_input::Device>(inputs_, 4, "Test Stick", std::vector<int>{trigger, happy3});
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == RUNNING && c.pose.counter > 0; }));
    EXPECT_EQ(recentres(), 0);

    stick->press(happy3);
    stick->release(happy3);
    ASSERT_TRUE(eventually([this](const ovx_comm&) { return recentres() == 1; })) << "the stick's button recentres";

    // The same button of another device is not the one chosen; were it taken, the recentre
    // would have arrived before the pause that follows it.
    other.press(happy3);
    stick->press(trigger);
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == PAUSED; })) << "the pause button pauses";
    stick->release(trigger);
    stick->press(trigger);
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == RUNNING; })) << "and resumes";
    const uint32_t counter = read().pose.counter;
    ASSERT_TRUE(eventually([counter](const ovx_comm& c) { return c.pose.counter > counter + 5; }));
    EXPECT_EQ(recentres(), 1) << "another device's button of the same code recentred";

    // Unplugged, and back under another node number: found again.
    stick.reset();
    fake_evdev_input::Device back(inputs_, 7, "Test Stick", {trigger, happy3});
    back.press(happy3);
    EXPECT_TRUE(eventually([this](const ovx_comm&) { return recentres() == 2; })) << "the replugged stick recentres";
    EXPECT_STREQ(report().reason, "") << "a button that works is nothing to tell";
}

// The window sets a button and asks running servers to reload: the new button works at once,
// the one it replaced no longer does, and a button set where there was none is read too.
TEST_F(ServerButtons, AReloadTakesChangedButtons) {
    ASSERT_EQ(ovix_config("set Global Recentre-button 'Test Stick:BTN_TRIGGER_HAPPY3'"), 0);
    constexpr int happy3 = 0x2c2; // BTN_TRIGGER_HAPPY3
    constexpr int trigger = 0x120; // BTN_TRIGGER
    constexpr int thumb = 0x121;   // BTN_THUMB
    fake_evdev_input::Device stick(inputs_, 2, "Test Stick", {trigger, thumb, happy3});
    start_server(getpid());
    ASSERT_TRUE(eventually([](const ovx_comm& c) { return c.state == RUNNING && c.pose.counter > 0; }));
    stick.press(happy3);
    stick.release(happy3);
    ASSERT_TRUE(eventually([this](const ovx_comm&) { return recentres() == 1; })) << "the first button recentres";

    ASSERT_EQ(ovix_config("set Global Recentre-button 'Test Stick:BTN_TRIGGER'"), 0);
    ASSERT_EQ(ovix_config("set Global Pause-button 'Test Stick:BTN_THUMB'"), 0);
    std::string error;
    ASSERT_TRUE(eventually([&error](const ovx_comm&) { return ovx_control::send(ovx_control::Command::reload, &error) > 0; }))
        << error;
    // The reload is carried out by the server's loop some time after the fifo takes it: the
    // new button is pressed until it answers.
    ASSERT_TRUE(eventually([&stick, this](const ovx_comm&) {
        stick.press(trigger);
        stick.release(trigger);
        std::this_thread::sleep_for(20ms);
        return recentres() >= 2;
    })) << "the button set in the reload recentres";
    auto toggle_pause = [&stick, this](uint8_t state) {
        stick.press(thumb);
        stick.release(thumb);
        return eventually([state](const ovx_comm& c) { return c.state == state; });
    };
    ASSERT_TRUE(toggle_pause(PAUSED)) << "the pause button set in the reload pauses";
    ASSERT_TRUE(toggle_pause(RUNNING));
    auto frames_later = [this] {
        const uint32_t counter = read().pose.counter;
        return eventually([counter](const ovx_comm& c) { return c.pose.counter > counter + 5; });
    };
    ASSERT_TRUE(frames_later()); // the trigger's presses above are all carried out
    const uint8_t before = recentres();
    // The device's events arrive in order: once the pause that follows it is seen, the old
    // button's press has been read, and a recentre it asked for is carried out after the resume.
    stick.press(happy3);
    stick.release(happy3);
    ASSERT_TRUE(toggle_pause(PAUSED));
    ASSERT_TRUE(toggle_pause(RUNNING));
    ASSERT_TRUE(frames_later());
    EXPECT_EQ(recentres(), before) << "the replaced button still recentres";
    EXPECT_STREQ(report().reason, "");
}

TEST_F(ServerButtons, AButtonWhoseDeviceIsMissingIsToldUntilItIsPluggedIn) {
    ASSERT_EQ(ovix_config("set Global Recentre-button 'Absent Stick:BTN_TRIGGER'"), 0);
    fake_evdev_input::Device other(inputs_, 0, "Other Pad", {0x120});
    start_server(getpid());
    ASSERT_TRUE(eventually([this](const ovx_comm& c) {
        return c.state == RUNNING && std::string(report().reason).find("Recentre-button") != std::string::npos;
    }));
    EXPECT_EQ(std::string(report().reason),
              "Recentre-button: no readable input device 'Absent Stick' with BTN_TRIGGER (is it plugged in? it is "
              "looked for again every second)");
    fake_evdev_input::Device stick(inputs_, 3, "Absent Stick", {0x120});
    EXPECT_TRUE(eventually([this](const ovx_comm& c) { return c.state == RUNNING && report().reason[0] == '\0'; }))
        << "still told once the stick is there: " << report().reason;
    stick.press(0x120);
    EXPECT_TRUE(eventually([this](const ovx_comm&) { return recentres() == 1; }));
}

TEST_F(ServerButtons, ConfigRefusesAButtonOfTheWrongForm) {
    EXPECT_NE(ovix_config("set Global Recentre-button BTN_TRIGGER"), 0);
    EXPECT_NE(ovix_config("set Global Pause-button '/dev/input/event5:288'"), 0);
    EXPECT_EQ(ovix_config("set Global Pause-button 'Stick: with colon:KEY_F13'"), 0);
}

#endif // OVIX_TEST_BUTTONS

} // namespace
