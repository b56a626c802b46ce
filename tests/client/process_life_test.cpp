// How the client library starts, follows and ends its server, seen from the stand-in: what the
// server inherits from the game, the game's umask, a game that ignores SIGCHLD or whose server's
// pid is taken by another process, a prompt shutdown, commands that meet a busy lock, the
// reason and log file the server hands over, and where the server is found.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "client/ovlib.h"
#include "ovix/comm.h"
#include "tests/client/client_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace ovx_client_test;

// Restores a signal's disposition, the thread's signal mask or the umask at the end of a test.
class SignalDisposition {
  public:
    SignalDisposition(int sig, void (*handler)(int)) : sig_(sig) {
        struct sigaction sa{};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &old_);
    }
    ~SignalDisposition() { sigaction(sig_, &old_, nullptr); }

  private:
    int sig_;
    struct sigaction old_{};
};

class BlockedSignal {
  public:
    explicit BlockedSignal(int sig) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~BlockedSignal() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

  private:
    sigset_t old_{};
};

TEST_F(ClientLibrary, ServerStartsWithDefaultSignalsAnEmptyMaskAndNoDescriptorOfTheGame) {
    // A game that blocks and ignores signals and holds descriptors without close-on-exec.
    BlockedSignal blocked(SIGUSR2);
    SignalDisposition ignored_alarm(SIGALRM, SIG_IGN);
    SignalDisposition ignored_hup(SIGHUP, SIG_IGN);
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([&] { return inherited().count("stdout") == 1; }));
    close(leaky);
    auto got = inherited();
    EXPECT_EQ(got["sigblk"], "0000000000000000") << "an empty signal mask";
    // The C library's own two signals below SIGRTMIN are ignored in every spawned child until
    // it needs them; every signal a program can use must be at its default.
    uint64_t internal = 0;
    for (int sig = 32; sig < SIGRTMIN; ++sig)
        internal |= uint64_t{1} << (sig - 1);
    const uint64_t ignored = std::stoull(got["sigign"], nullptr, 16) & ~internal;
    EXPECT_EQ(ignored, 0u) << "no signal left ignored (with SIGALRM ignored the safety alarm never fires): "
                           << got["sigign"];
    EXPECT_EQ(got["fds"], "0 1 2") << "only the standard streams";
    EXPECT_EQ(got["stdout"], "/dev/null") << "the server's output never reaches the game's terminal";
}

TEST_F(ClientLibrary, UmaskOfTheGameIsLeftAsItWasAndTheRecordIsPrivate) {
    const mode_t before = umask(077);
    ASSERT_EQ(ovx_init(nullptr), 0);
    const mode_t during = umask(before);
    EXPECT_EQ(during, 077u);
    ASSERT_TRUE(eventually([&] { return started(); }));
    struct stat st{};
    ASSERT_EQ(stat(shared_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With SIGCHLD ignored the kernel reaps the server itself: its end must still be seen.
TEST_F(ClientLibrary, EndOfTheServerIsSeenWhenTheGameIgnoresSigchld) {
    SignalDisposition ignored(SIGCHLD, SIG_IGN);
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    ASSERT_EQ(kill(server_pid(), SIGKILL), 0);
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == ERROR; }));
    EXPECT_EQ(ovx_shutdown(), 0);
}

// Makes a new process that gets the given pid (through ns_last_pid, which needs privileges);
// its pid, or -1 when the system does not allow it.
pid_t take_pid(pid_t wanted) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        {
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            if (!last)
                return -1;
            last << (wanted - 1);
            last.flush();
            if (!last)
                return -1;
        }
        const pid_t child = fork();
        if (child == 0) {
            if (getpid() != wanted)
                _exit(0);
            for (;;)
                pause();
        }
        if (child == wanted)
            return child;
        waitpid(child, nullptr, 0);
    }
    return -1;
}

// The game reaps all children: the server's pid is free again and another process takes it.
// That process must neither pass for a running server nor be signalled by the shutdown.
TEST_F(ClientLibrary, AReusedServerPidIsNeitherTakenForTheServerNorKilled) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    const pid_t server = server_pid();
    ASSERT_EQ(kill(server, SIGKILL), 0);
    ASSERT_EQ(waitpid(server, nullptr, 0), server) << "reaped by the game, behind the library";
    const pid_t stranger = take_pid(server);
    if (stranger < 0)
        GTEST_SKIP() << "this system does not let the test give a new process a chosen pid";
    EXPECT_EQ(ovx_get_tracking_state(), ERROR);
    EXPECT_EQ(ovx_shutdown(), 0);
    int status = 0;
    EXPECT_EQ(waitpid(stranger, &status, WNOHANG), 0) << "the stranger was not signalled";
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

// The stand-in ends a few milliseconds after STOP; shutdown must return as soon as it has.
TEST_F(ClientLibrary, ShutdownOfAPromptServerReturnsWhenItHasEnded) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    Clock::duration fastest = Clock::duration::max();
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            ASSERT_EQ(ovx_init(nullptr), 0);
            ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
        }
        fastest = std::min(fastest, time_call([] { EXPECT_EQ(ovx_shutdown(), 0); }));
    }
    std::printf("fastest of three shutdowns: %.3f ms\n", as_ms(fastest));
    // A fixed pause before the first look (100 ms) would show in every round.
    EXPECT_LT(fastest, ovx_test::deadline(60ms));
}

// The plug-in switches tracking off while the server holds the lock, and calls nothing more:
// the command must still reach the server once the lock is free.
TEST_F(ClientLibrary, ACommandThatMetABusyLockArrivesWithoutAnotherCall) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    const pid_t server = server_pid();
    const std::string file = shared_file();
    ASSERT_EQ(kill(server, SIGUSR1), 0);
    ASSERT_TRUE(eventually([&] { return process_stopped(server); }));
    ASSERT_EQ(ovx_suspend(), 0);
    ASSERT_EQ(record_head(file)[0], static_cast<char>(RUN_CMD)) << "the lock is held: nothing written yet";
    ASSERT_EQ(kill(server, SIGCONT), 0);
    // No library call from here on: the record is read from the file.
    EXPECT_TRUE(eventually([&] {
        const std::string head = record_head(file);
        return head[0] == static_cast<char>(PAUSE_CMD) && head[2] == static_cast<char>(PAUSED);
    }));
}

TEST_F(ClientLibrary, ReasonAndLogFileOfTheServerReachTheApplicationAndOutliveShutdown) {
    char text[64] = "x";
    EXPECT_EQ(ovx_get_reason(text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    setenv("OVIX_STANDIN_MODE", "reason", 1);
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == ERROR; }));
    EXPECT_EQ(ovx_get_reason(text, sizeof text), 0);
    EXPECT_STREQ(text, "the stand-in has no camera");
    char shortened[8];
    EXPECT_EQ(ovx_get_reason(shortened, sizeof shortened), 0);
    EXPECT_STREQ(shortened, "the sta") << "cut to the buffer and terminated";
    char log[64];
    EXPECT_EQ(ovx_get_log_file(log, sizeof log), 0);
    EXPECT_STREQ(log, "/stand-in/log");
    EXPECT_EQ(ovx_shutdown(), 0);
    EXPECT_EQ(ovx_get_reason(text, sizeof text), 0);
    EXPECT_STREQ(text, "the stand-in has no camera") << "still there after shutdown";
    setenv("OVIX_STANDIN_MODE", "normal", 1);
    ASSERT_EQ(ovx_init(nullptr), 0);
    EXPECT_EQ(ovx_get_reason(text, sizeof text), -1) << "a new session starts without a reason";
}

// PREFIX in the configuration overrides the installation while it holds a server; a stale one
// (an upgrade removed that version) gives way to the server of the library's own installation.
TEST_F(ClientLibrary, PrefixOverridesWhileItHoldsAServerAndAStaleOneGivesWay) {
    const std::string standin = std::getenv("OVIX_SERVER_PATH");
    unsetenv("OVIX_SERVER_PATH");
    const std::string prefix = home_.path() + "/prefix-bin";
    ASSERT_EQ(mkdir(prefix.c_str(), 0700), 0);
    ASSERT_EQ(symlink(standin.c_str(), (prefix + "/ovx_server1").c_str()), 0);
    home_.write_config("[Global]\nPREFIX = \"" + prefix + "\"\n");
    ASSERT_EQ(ovx_init(nullptr), 0);
    EXPECT_TRUE(eventually([&] { return started(); })) << "the stand-in under PREFIX was started";
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    ASSERT_EQ(ovx_shutdown(), 0);

    // The build tree has the installation's shape: bin/ovx_server1 beside lib/libovix.so.0. The
    // real server finds no device in this configuration and says so.
    home_.write_config("[Global]\nPREFIX = \"/nonexistent/ovix-0.0.1/bin\"\n");
    ASSERT_EQ(ovx_init(nullptr), 0);
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == ERROR; }));
    char text[256];
    EXPECT_EQ(ovx_get_reason(text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("names no device"), std::string::npos) << text;
    EXPECT_EQ(args().size(), 4u) << "the stand-in was not started again";
}

} // namespace
