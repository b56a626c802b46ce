// Faults around a real tracking run (application through libovix, ovx_server1, core, scripted
// test camera): each must reach the application as a state it can act on, and no process may
// crash or hang. Every wait is bounded; a hang fails the test.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <random>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "testing/support/deadline.h"
#include "tests/reliability/chain.h"

namespace {

using namespace ovx_rel;

// Far above the server's own limits (5 s for a device that never comes up, 3.5 s for the
// client's wait at shutdown), so only a real hang trips them, even under sanitizers.
constexpr auto start_limit = 15000ms;
constexpr auto shutdown_limit = 10000ms;

class ChainFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Servers orphaned by a killed application become our children, so their end can be
        // seen and collected here.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void SetUp() override { ASSERT_FALSE(build_dir().empty()); }

    // The application's shutdown returns in bounded time and the server ended cleanly.
    void expect_clean_end(int expected_status = 0) {
        int rv = 0;
        auto took = timed_shutdown(&rv);
        EXPECT_EQ(rv, 0);
        EXPECT_LT(took, ovx_test::deadline(shutdown_limit)) << took.count() << " ms";
        int status = -1;
        for (auto end = Clock::now() + ovx_test::deadline(5s); status == -1 && Clock::now() < end; std::this_thread::sleep_for(5ms))
            status = chain_.server_status();
        EXPECT_EQ(status, expected_status) << "the server's exit status; stderr:\n" << chain_.server_stderr();
        EXPECT_EQ(ovx_get_tracking_state(), STOPPED);
    }

  public:
    void use_device(const char* category) {
        std::string conf = chain_.home().read_config();
        auto at = conf.find("Capture-device = \"Webcam\"");
        ASSERT_NE(at, std::string::npos);
        conf.replace(at, 25, std::string("Capture-device = \"") + category + "\"");
        chain_.home().write_config(conf);
    }

  protected:
    Chain chain_;
};

// ---------------------------------------------------------------------------------------------
// Faults that keep tracking from ever starting: the application sees ERROR, not a state that
// promises a start that will never come.

struct StartFault {
    const char* name;
    std::function<void(ChainFaults&, Chain&)> arrange;
};

void PrintTo(const StartFault& f, std::ostream* os) { *os << f.name; }

class StartFaults : public ChainFaults, public ::testing::WithParamInterface<StartFault> {};

TEST_P(StartFaults, ReachTheApplicationAsErrorAndEndCleanly) {
    chain_.set_script(chain_.scene_frames(0, 2000));
    GetParam().arrange(*this, chain_);
    ASSERT_EQ(ovx_init(nullptr), 0) << "the server is started either way";
    ASSERT_GT(chain_.find_server(), 0);
    EXPECT_TRUE(wait_state(ERROR, start_limit)) << "state " << ovx_get_tracking_state();
    float h, p, r, x, y, z;
    uint32_t c;
    EXPECT_EQ(ovx_get_pose(&h, &p, &r, &x, &y, &z, &c), -1);
    // Still ERROR a little later: no stale promise of a start.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ovx_get_tracking_state(), ERROR);
    expect_clean_end();
}

const std::string corrupt_bytes = [] {
    std::mt19937 rng(20240611);
    std::string s;
    for (int i = 0; i < 8192; ++i)
        s.push_back(static_cast<char>(rng() & 0xff));
    return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Faults, StartFaults,
    ::testing::Values(
        StartFault{"DriverLibraryMissing",
                   [](ChainFaults&, Chain& c) {
                       std::string empty = c.home().path() + "/no-drivers/";
                       std::filesystem::create_directories(empty);
                       setenv("OVIX_LIB_DIR", empty.c_str(), 1);
                   }},
        StartFault{"DriverLibraryLacksAnEntryPoint",
                   [](ChainFaults& fixture, Chain&) {
                       fixture.use_device("Wiimote");
                       setenv("OVIX_LIB_DIR", (build_dir() + "/lib/testdriver-broken/").c_str(), 1);
                   }},
        StartFault{"DeviceFailsAtInit", [](ChainFaults&, Chain& c) { c.set_script({"initfail"}); }},
        StartFault{"ConfigFileMissing",
                   [](ChainFaults&, Chain& c) { std::filesystem::remove(c.home().config_file()); }},
        StartFault{"ConfigFileUnreadable",
                   [](ChainFaults&, Chain& c) {
                       // A directory in its place: unreadable even for root, which ignores modes.
                       std::filesystem::remove(c.home().config_file());
                       std::filesystem::create_directory(c.home().config_file());
                   }},
        StartFault{"ConfigFileCorrupt", [](ChainFaults&, Chain& c) { c.home().write_config(corrupt_bytes); }},
        StartFault{"HomeUnset", [](ChainFaults&, Chain&) { unsetenv("HOME"); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST_F(ChainFaults, DeviceErrorMidRunStaysErrorNeverAQuietStop) {
    auto lines = chain_.scene_frames(0, 200); // one second of frames, then the device fails
    lines.push_back("error");
    chain_.set_script(lines);
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(wait_state(RUNNING, start_limit)) << "state " << ovx_get_tracking_state();
    pose_t pose{};
    ASSERT_TRUE(wait_pose_after(0, &pose, 5000ms));
    ASSERT_TRUE(wait_state(ERROR, 10000ms)) << "state " << ovx_get_tracking_state();
    // The core announces ERROR and then STOPPED once the device is closed; what the
    // application reads must stay ERROR.
    int samples = 0, not_error = 0, last_wrong = -1;
    for (auto end = Clock::now() + 1500ms; Clock::now() < end; std::this_thread::sleep_for(2ms)) {
        ovx_state_type s = ovx_get_tracking_state();
        ++samples;
        if (s != ERROR) {
            ++not_error;
            last_wrong = s;
        }
    }
    EXPECT_EQ(not_error, 0) << not_error << " of " << samples << " readings were not ERROR, e.g. " << last_wrong;
    EXPECT_EQ(ovx_get_pose_full(&pose), -1);
    expect_clean_end();
}

TEST_F(ChainFaults, KilledServerIsErrorAndANewInitTracksAgain) {
    auto lines = chain_.scene_frames(100, 100);
    lines.push_back("repeat");
    chain_.set_script(lines);
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(wait_state(RUNNING, start_limit));
    pid_t server = chain_.find_server();
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    EXPECT_TRUE(wait_state(ERROR, 3000ms)) << "state " << ovx_get_tracking_state();
    pose_t pose{};
    EXPECT_EQ(ovx_get_pose_full(&pose), -1);
    expect_clean_end(128 + SIGKILL);

    // Recovery: a new session tracks again.
    std::filesystem::remove(chain_.home().path() + "/server.status");
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(wait_state(RUNNING, start_limit)) << "state " << ovx_get_tracking_state();
    ASSERT_TRUE(wait_pose_after(0, &pose, 5000ms));
    uint32_t first = pose.counter;
    EXPECT_TRUE(wait_pose_after(first + 20, &pose, 5000ms)) << "poses keep coming after recovery";
    expect_clean_end();
}

// Reads a line from fd within the limit; empty on time-out or end of file.
std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    for (auto end = Clock::now() + ovx_test::deadline(limit); Clock::now() < end;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char ch = 0;
        if (read(fd, &ch, 1) != 1)
            break;
        if (ch == '\n')
            return line;
        line.push_back(ch);
    }
    return {};
}

TEST_F(ChainFaults, KilledApplicationEndsItsServerCleanly) {
    auto lines = chain_.scene_frames(0, 100);
    lines.push_back("repeat");
    chain_.set_script(lines);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t app = fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        close(report[0]);
        // The forked application: start tracking, tell the test its server, wait to be killed.
        if (ovx_init(nullptr) != 0 || !wait_state(RUNNING, start_limit))
            _exit(3);
        pid_t server = chain_.find_server();
        std::string cmd = ovx_test::read_file("/proc/" + std::to_string(server) + "/cmdline");
        std::vector<std::string> args;
        for (size_t at = 0; at < cmd.size(); at = cmd.find('\0', at) + 1)
            args.push_back(cmd.c_str() + at);
        std::string msg = std::to_string(server) + " " + (args.size() > 2 ? args[2] : "") + "\n";
        (void)!write(report[1], msg.data(), msg.size());
        for (;;)
            pause();
    }
    // A failed check below returns early: the application must not outlive the test, or its
    // descriptors keep CTest waiting until the time-out.
    struct KillOnReturn {
        pid_t pid;
        ~KillOnReturn() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } app_guard{app};
    close(report[1]);
    std::string line = read_line(report[0], 20000ms);
    close(report[0]);
    pid_t server = 0;
    char file[4097] = "";
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %4096s", &server, file), 2) << "application reported '" << line << "'";
    ASSERT_GT(server, 0);

    kill(app, SIGKILL);
    ASSERT_EQ(waitpid(app, nullptr, 0), app);
    app_guard.pid = -1;
    auto killed = Clock::now();
    bool gone = false;
    while (!gone && Clock::now() - killed < ovx_test::deadline(5s)) {
        gone = kill(server, 0) != 0 && errno == ESRCH;
        // Collect the wrapper, orphaned onto us, once it has recorded the status.
        for (pid_t child : children_of(getpid()))
            waitpid(child, nullptr, WNOHANG);
        if (!gone)
            std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(gone) << "server " << server << " outlived its application";
    int status = -1;
    for (auto end = Clock::now() + ovx_test::deadline(5s); status == -1 && Clock::now() < end; std::this_thread::sleep_for(5ms))
        status = chain_.server_status();
    EXPECT_EQ(status, 0) << "a clean end, not a crash; stderr:\n" << chain_.server_stderr();
    EXPECT_NE(access(file, F_OK), 0) << "the dead application's shared file was removed";
    for (pid_t child : children_of(getpid()))
        waitpid(child, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// The configuration file changed under a running server: tracking goes on undisturbed.

struct Replacement {
    const char* name;
    std::function<void(const ovx_test::TempHome&)> change;
};

void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

class ConfigReplaced : public ChainFaults, public ::testing::WithParamInterface<Replacement> {};

TEST_P(ConfigReplaced, WhileTrackingTrackingGoesOn) {
    auto lines = chain_.scene_frames(0, 100);
    lines.push_back("repeat");
    chain_.set_script(lines);
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(wait_state(RUNNING, start_limit));
    pose_t pose{};
    ASSERT_TRUE(wait_pose_after(0, &pose, 5000ms));
    GetParam().change(chain_.home());
    ovx_recenter(); // makes the server work on while the file is in its new state
    ovx_suspend();
    EXPECT_TRUE(wait_state(PAUSED, 3000ms));
    ovx_wakeup();
    EXPECT_TRUE(wait_state(RUNNING, 3000ms));
    uint32_t at = pose.counter;
    ASSERT_TRUE(wait_pose_after(at, &pose, 3000ms));
    EXPECT_TRUE(wait_pose_after(pose.counter + 20, &pose, 5000ms)) << "poses keep coming";
    EXPECT_EQ(ovx_get_tracking_state(), RUNNING);
    expect_clean_end();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ConfigReplaced,
    ::testing::Values(Replacement{"RenamedOverByAnotherFile",
                                  [](const ovx_test::TempHome& h) {
                                      std::string next = h.config_file() + ".next";
                                      ovx_test::write_file(next, "[Global]\nInput = \"Elsewhere\"\n");
                                      std::filesystem::rename(next, h.config_file());
                                  }},
                      Replacement{"TruncatedInPlace",
                                  [](const ovx_test::TempHome& h) { truncate(h.config_file().c_str(), 0); }},
                      Replacement{"OverwrittenWithGarbage",
                                  [](const ovx_test::TempHome& h) { h.write_config(corrupt_bytes); }},
                      Replacement{"Removed",
                                  [](const ovx_test::TempHome& h) { std::filesystem::remove(h.config_file()); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST_F(ChainFaults, AllLogSlotsLockedLogsToStandardErrorAndTracks) {
    const std::string logs = chain_.home().path() + "/logs";
    std::filesystem::create_directories(logs);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        close(release[1]);
        for (int i = 0; i < OVX_LOG_SLOTS; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/ovix%02d.log", i);
            int fd = open((logs + name).c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) // as a logger holds its slot
                _exit(2);
        }
        (void)!write(ready[1], "x", 1);
        char ch;
        while (read(release[0], &ch, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    pollfd p{ready[0], POLLIN, 0};
    char ch = 0;
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ASSERT_EQ(read(ready[0], &ch, 1), 1) << "the lock holder could not lock every slot";

    chain_.set_script([&] {
        auto l = chain_.scene_frames(0, 100);
        l.push_back("repeat");
        return l;
    }());
    setenv("OVIX_LOG_DIR", logs.c_str(), 1);
    ASSERT_EQ(ovx_init(nullptr), 0);
    unsetenv("OVIX_LOG_DIR");
    EXPECT_TRUE(wait_state(RUNNING, start_limit));
    pose_t pose{};
    ASSERT_TRUE(wait_pose_after(0, &pose, 5000ms));
    EXPECT_TRUE(wait_pose_after(pose.counter + 20, &pose, 5000ms));
    expect_clean_end();

    close(release[1]);
    close(ready[0]);
    int st = 0;
    EXPECT_EQ(waitpid(holder, &st, 0), holder);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    const std::string err = chain_.server_stderr();
    EXPECT_NE(err.find("Tracking server for client"), std::string::npos) << "stderr:\n" << err;
    EXPECT_NE(err.find("Tracking server ended."), std::string::npos) << "stderr:\n" << err;
    for (int i = 0; i < OVX_LOG_SLOTS; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/ovix%02d.log", i);
        EXPECT_EQ(ovx_test::read_file(logs + name).find("Tracking server"), std::string::npos)
            << "a locked slot was written: " << name;
    }
}

} // namespace
