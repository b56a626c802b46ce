// ovx_server1 driven directly through its command line and a record made by the test: argument
// checks, start failures that must reach the client as ERROR, and the ways it must end.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/ovx_comm.h"
#include "common/ipc/ipc_utils.h"
#include "core/capture/cal.h"
#include "tests/client/app_scene.h"
#include "testing/support/build_tree.h"
#include "testing/support/temp_home.h"

namespace {

using ovx_test::build_dir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Exit status, or -1 when the process did not end within the limit.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(2ms))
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
    for (const auto& a : GetParam().args)
        args.push_back(a == "PID" ? std::to_string(getpid()) : a);
    pid_t pid = spawn(args);
    EXPECT_EQ(wait_for(pid, 5s), 1);
}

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
    void SetUp() override {
        ASSERT_FALSE(build_dir().empty());
        ASSERT_TRUE(ovx_int_mmap_file_exclusive(sizeof(ovx_comm), &map_));
        file_ = map_.fname;
        with([](ovx_comm& c) { c.preparing_start = 1; });
        setenv("OVIX_LIB_DIR", (build_dir() + "/lib/testdriver/").c_str(), 1);
    }
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
        ovx_int_unmap_file(&map_);
        unsetenv("OVIX_TESTDRV_SCRIPT");
    }
    void with(const std::function<void(ovx_comm&)>& f) {
        ovx_int_lockSemaphore(map_.sem);
        f(*static_cast<ovx_comm*>(map_.data));
        ovx_int_unlockSemaphore(map_.sem);
    }
    ovx_comm read() {
        ovx_comm c{};
        with([&c](ovx_comm& r) { c = r; });
        return c;
    }
    bool eventually(const std::function<bool(const ovx_comm&)>& cond, std::chrono::milliseconds limit = 3000ms) {
        for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(2ms))
            if (cond(read()))
                return true;
        return false;
    }
    void start_scene() {
        std::string script = ovx_test::write_app_scene(home_, build_dir(), 0, 100000, 5000);
        setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    }
    void start_server(pid_t client) {
        server_ = spawn({server_path(), "Default", file_, std::to_string(client)});
    }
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
    uint32_t first = read().pose.counter;
    EXPECT_TRUE(eventually([first](const ovx_comm& c) { return c.pose.counter > first; }));
    with([](ovx_comm& c) { c.cmd = STOP_CMD; });
    EXPECT_EQ(server_exit(3000ms), 0);
    EXPECT_EQ(read().state, STOPPED);
}

TEST_F(Server, MissingModelReadsAsErrorOnceTakenOver) {
    home_.write_config("[Global]\nInput = \"Testcam\"\n\n[Testcam]\nCapture-device = \"Webcam\"\n"
                       "Capture-device-id = \"x\"\n");
    start_server(getpid());
    EXPECT_TRUE(eventually([](const ovx_comm& c) { return c.preparing_start == 0 && c.state == ERROR; }));
    with([](ovx_comm& c) { c.cmd = STOP_CMD; });
    EXPECT_EQ(server_exit(3000ms), 0);
}

TEST_F(Server, DeviceThatNeverComesUpReadsAsError) {
    start_scene();
    std::string conf = ovx_test::read_file(home_.config_file());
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

class ServerEnds : public Server, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ServerEnds, CleanlyAndWithinOneSecond) {
    start_scene();
    pid_t client = getpid();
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
        waitpid(stand_in, nullptr, 0);
    } else {
        kill(server_, GetParam().signal);
    }
    EXPECT_EQ(server_exit(1000ms), 0) << "ended cleanly within a second";
    EXPECT_LT(Clock::now() - t0, 1000ms);
    EXPECT_NE(access(file_.c_str(), F_OK), 0) << "the server removed the record's file";
}

INSTANTIATE_TEST_SUITE_P(Causes, ServerEnds,
                         ::testing::Values(EndCase{"ClientGone", 0}, EndCase{"Term", SIGTERM}, EndCase{"Int", SIGINT},
                                           EndCase{"Hup", SIGHUP}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
