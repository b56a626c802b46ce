/*
 * Runs real child processes through the fork, wait and liveness helpers and checks what each
 * reports for normal ends, signals, timeouts and failed starts. The helpers remember the current
 * child's pid between calls, so a test that leaves a child running would hand it to the next one.
 */
#include <chrono>
#include <csignal>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/ipc/ipc_utils.h"
#include "testing/support/deadline.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts /bin/sh -c <script> as the child.
bool start_shell(const char* script) {
    std::string sh = "/bin/sh", c = "-c", s = script;
    char* args[] = {sh.data(), c.data(), s.data(), nullptr};
    bool is_child = false;
    // Returns in the parent, and also in the child when exec fails; _exit keeps that second copy
    // from running the remaining tests.
    bool started = ovx_int_fork_child(args, &is_child);
    if (is_child)
        _exit(127); // exec failed inside the child
    return started;
}

struct ChildEndCase {
    const char* name;
    const char* script;
    // Any exit status counts as normal, so "exit 3" expects true; only death by a signal expects
    // false.
    bool ends_normally;
};

class WaitChildExit : public ::testing::TestWithParam<ChildEndCase> {};

TEST_P(WaitChildExit, TrueOnlyForANormalEndWithinTheLimit) {
    ASSERT_TRUE(start_shell(GetParam().script));
    EXPECT_EQ(ovx_int_wait_child_exit(10), GetParam().ends_normally);
    EXPECT_EQ(ovx_int_get_child_pid(), 0) << "the end was collected";
}

INSTANTIATE_TEST_SUITE_P(Ends, WaitChildExit,
                         ::testing::Values(ChildEndCase{"ExitZero", "exit 0", true},
                                           ChildEndCase{"ExitWithError", "exit 3", true},
                                           ChildEndCase{"KilledBySignal", "kill -9 $$", false}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ChildProcess, StillRunningAfterTheLimitGivesFalseAfterAboutOneSecond) {
    // exec replaces the shell, so the recorded pid is that of sleep itself and the SIGKILL below
    // leaves no orphan.
    ASSERT_TRUE(start_shell("exec sleep 30"));
    pid_t pid = ovx_int_get_child_pid();
    auto start = Clock::now();
    EXPECT_FALSE(ovx_int_wait_child_exit(10));
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(950));
    EXPECT_LT(waited, ovx_test::deadline(std::chrono::milliseconds(2000)));
    EXPECT_TRUE(ovx_int_child_alive());
    kill(pid, SIGKILL);
    // Collects the killed child; death by a signal gives false here too.
    EXPECT_FALSE(ovx_int_wait_child_exit(10));
}

TEST(ChildProcess, AliveIsFalseExactlyOnceWhenTheEndIsCollected) {
    ASSERT_TRUE(start_shell("exit 0"));
    bool collected = false;
    // Polls for about two seconds at most, 200 rounds of 10 ms, since the shell needs a moment to
    // exit.
    for (int i = 0; i < 200 && !collected; ++i) {
        collected = !ovx_int_child_alive();
        if (!collected)
            usleep(10000);
    }
    EXPECT_TRUE(collected);
    EXPECT_TRUE(ovx_int_child_alive()) << "nothing left to collect";
}

// Collecting must never reap a child the application started itself.
TEST(ChildProcess, NeverReapsOtherChildrenOfTheProcess) {
    ASSERT_TRUE(start_shell("exit 0"));
    // Clears the recorded child first, so a helper that waited for just any child would now take
    // the one forked below.
    EXPECT_TRUE(ovx_int_wait_child_exit(20));
    pid_t own = fork();
    ASSERT_GE(own, 0);
    if (own == 0)
        _exit(5);
    // Gives that child time to exit, so its status is there to be taken when the helpers run.
    usleep(50000);
    EXPECT_TRUE(ovx_int_child_alive());
    EXPECT_FALSE(ovx_int_wait_child_exit(1));
    int status = 0;
    // Had a helper reaped it, waitpid would return -1 instead of the pid.
    ASSERT_EQ(waitpid(own, &status, 0), own);
    EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(ChildProcess, ProgramThatCannotRunFailsInsideTheChild) {
    std::string missing = "/nonexistent/program";
    char* args[] = {missing.data(), nullptr};
    bool is_child = false;
    bool started = ovx_int_fork_child(args, &is_child);
    if (is_child) {
        _exit(started ? 2 : 42); // the child learns of the failure through false
    }
    // The parent sees true because the fork worked; the failed exec shows only in the exit status,
    // 42.
    ASSERT_TRUE(started);
    pid_t pid = ovx_int_get_child_pid();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(ChildProcess, EmptyArgumentVectorIsRefused) {
    char* args[] = {nullptr};
    // Starts as true so the last check proves that the call resets it.
    bool is_child = true;
    EXPECT_FALSE(ovx_int_fork_child(args, &is_child));
    EXPECT_FALSE(is_child);
}

} // namespace
