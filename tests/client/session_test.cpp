// A session's end and what follows it: a server that ended unasked is put into words, a new
// start after a failed session brings a new server, and a forked child neither steers nor ends
// its parent's session.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "client/ovlib.h"
#include "ovix/comm.h"
#include "tests/client/client_fixture.h"

namespace {

using namespace ovx_client_test;

std::string reason() {
    char text[256] = "";
    ovx_get_reason(text, sizeof text);
    return text;
}

struct ServerEnd {
    const char* name;
    const char* mode;   // the stand-in's
    int signal;         // sent once it runs; 0 when it ends by itself
    const char* said;   // how the reason tells its end
    const char* log;    // what the reason says of the log
};

class ServerEnds : public ClientLibrary, public ::testing::WithParamInterface<ServerEnd> {};

TEST_P(ServerEnds, TheReasonSaysTheServerEndedHowAndWhereItsLogIs) {
    const ServerEnd& end = GetParam();
    setenv("OVIX_STANDIN_MODE", end.mode, 1);
    ASSERT_EQ(ovx_init(nullptr), 0);
    if (end.signal != 0) {
        ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
        ASSERT_EQ(kill(server_pid(), end.signal), 0);
    }
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == ERROR; }));
    const std::string text = reason();
    EXPECT_NE(text.find(std::string("the tracking server ") + end.said), std::string::npos) << text;
    EXPECT_NE(text.find(end.log), std::string::npos) << text;
    EXPECT_NE(text.find("start tracking again"), std::string::npos) << "what to do: " << text;
    EXPECT_EQ(ovx_shutdown(), 0);
    EXPECT_EQ(reason(), text) << "kept after shutdown";
}

INSTANTIATE_TEST_SUITE_P(
    Killed, ServerEnds,
    ::testing::Values(ServerEnd{"Sigkill", "normal", SIGKILL, "was killed by signal 9 (SIGKILL)", "its log is /stand-in/log"},
                      ServerEnd{"Sigabrt", "normal", SIGABRT, "was killed by signal 6 (SIGABRT)", "its log is /stand-in/log"},
                      ServerEnd{"ExitAtOnce", "exit", 0, "exited with status 3", "it left no log"}),
    [](const ::testing::TestParamInfo<ServerEnd>& case_info) { return std::string(case_info.param.name); });

TEST_F(ClientLibrary, AServerThatFailedWithAReasonKeepsItWhenItEnds) {
    setenv("OVIX_STANDIN_MODE", "reason", 1);
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return reason() == "the stand-in has no camera"; }));
    ASSERT_EQ(kill(server_pid(), SIGKILL), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == ERROR; }));
    EXPECT_EQ(reason(), "the stand-in has no camera");
}

// (A live session is kept by a second ovx_init: SecondInitStartsNoSecondServer.)
TEST_F(ClientLibrary, InitAgainAfterTheServerDiedStartsANewOne) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    const pid_t first = server_pid();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == ERROR; }));
    EXPECT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([&] { return args().size() == 8; })) << "a new server is started";
    const pid_t second = std::stoi(args()[4].substr(4));
    EXPECT_NE(second, first);
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    EXPECT_EQ(reason(), "") << "the failed session's reason made way";
    EXPECT_EQ(ovx_shutdown(), 0);
    EXPECT_TRUE(eventually([&] { return !process_exists(second); }));
}

// The child's view of the library, as bits of its exit status: each set bit a check that failed.
int child_checks() {
    int failed = 0;
    if (ovx_get_tracking_state() != STOPPED)
        failed |= 1;
    if (ovx_suspend() != -1)
        failed |= 2;
    if (ovx_shutdown() != -1)
        failed |= 4;
    // Its own session, started and ended beside the parent's.
    if (ovx_init(nullptr) != 0)
        return failed | 8;
    if (!eventually([] { return ovx_get_tracking_state() == RUNNING; }))
        failed |= 16;
    if (ovx_shutdown() != 0)
        failed |= 32;
    return failed;
}

uint32_t counter_now() {
    pose_t pose{};
    return ovx_get_pose_full(&pose) == 0 ? pose.counter : 0;
}

TEST_F(ClientLibrary, AForkedChildActsOnItsOwnSessionAndNeverStopsItsParents) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    const pid_t server = server_pid();
    const std::string file = shared_file();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(child_checks());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks of the child (bits)";
    EXPECT_EQ(args().size(), 8u) << "the child started a server of its own";

    EXPECT_TRUE(process_exists(server)) << "the parent's server still runs";
    EXPECT_EQ(record_head(file)[0], static_cast<char>(RUN_CMD)) << "no command of the child reached it";
    EXPECT_EQ(ovx_get_tracking_state(), RUNNING);
    const uint32_t before = counter_now();
    EXPECT_TRUE(eventually([&] { return counter_now() > before; })) << "the parent's poses go on";
    EXPECT_EQ(ovx_shutdown(), 0);
    EXPECT_TRUE(eventually([&] { return !process_exists(server); }));
}

} // namespace
