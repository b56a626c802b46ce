// `ovix recenter|pause|resume` against listening servers (stand-ins running the listener a
// server runs), and with none.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "testing/support/temp_home.h"
#include "tests/tools/control_peer_process.h"
#include "tests/tools/run_tool.h"

namespace {

using namespace ovx_tools_test;

// Runs the `ovix` command against zero, one or two peer processes and checks both ends: the exit
// status and text of the command, and the line a peer prints when the command reaches it. A peer's
// first line, "listening ...", has to be read before `run_ovix`, since it shows the fifo is ready
// and leaves the command as the next line. The last test swaps the peer for a `RemoteRequests`
// mailbox inside the test process.
class Control : public ::testing::Test {
  protected:
    ovx_test::TempHome home_;
};

TEST_F(Control, WithoutAServerEachCommandSaysSoAndFails) {
    for (const char* cmd : {"recenter", "pause", "resume"}) {
        auto r = run_ovix({{cmd}});
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_NE(r.err.find("no tracking server is running"), std::string::npos) << r.err;
    }
}

struct Delivery {
    const char* command;
};

class ControlDelivery : public Control, public ::testing::WithParamInterface<Delivery> {};

TEST_P(ControlDelivery, ReachesTheListeningServer) {
    Peer peer;
    std::string ready = peer.line();
    // `rfind` with position 0 matches only at the start, so this is a prefix test.
    ASSERT_EQ(ready.rfind("listening " + home_.config_dir() + "/ovx_control0.fifo", 0), 0u) << ready;
    auto r = run_ovix({{GetParam().command}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 tracking server."), std::string::npos) << r.out;
    EXPECT_EQ(peer.line(), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(All, ControlDelivery,
                         ::testing::Values(Delivery{"recenter"}, Delivery{"pause"}, Delivery{"resume"}));

TEST_F(Control, EveryRunningServerGetsTheCommand) {
    Peer a;
    // Reading this line before `b` starts settles that `a` holds slot 0, so `b` must get slot 1.
    ASSERT_NE(a.line().find("ovx_control0.fifo"), std::string::npos);
    Peer b;
    ASSERT_NE(b.line().find("ovx_control1.fifo"), std::string::npos);
    auto r = run_ovix({{"pause"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 tracking servers"), std::string::npos) << r.out;
    EXPECT_EQ(a.line(), "pause");
    EXPECT_EQ(b.line(), "pause");
}

TEST_F(Control, FifoOfAServerThatDiedDoesNotCount) {
    Peer peer;
    ASSERT_FALSE(peer.line().empty());
    // SIGKILL gives the peer no chance to run `listener.stop()`, so its fifo stays on disk with no
    // reader.
    peer.kill_hard();
    struct stat st {};
    ASSERT_EQ(stat((home_.config_dir() + "/ovx_control0.fifo").c_str(), &st), 0) << "left behind by the kill";
    auto r = run_ovix({{"recenter"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no tracking server is running"), std::string::npos) << r.err;
}

TEST_F(Control, AServerStartedLaterTakesTheFreedSlot) {
    {
        // Leaving this scope closes the peer's input and waits for it to exit, so slot 0 is free
        // before the next one starts.
        Peer first;
        ASSERT_NE(first.line().find("ovx_control0.fifo"), std::string::npos);
    }
    Peer again;
    ASSERT_NE(again.line().find("ovx_control0.fifo"), std::string::npos);
    EXPECT_EQ(run_ovix({{"resume"}}).status, 0);
    EXPECT_EQ(again.line(), "resume");
}

} // namespace

#include <sys/eventfd.h>

#include "server/control/remote_requests.h"

namespace {

// What a server's main loop sees: the commands sent by `ovix`, collected until it takes them.
TEST_F(Control, ServerMailboxCollectsCommandsAndWakesTheLoop) {
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    ovx_control::RemoteRequests remote(wake);
    ASSERT_TRUE(remote.start());
    ovx_control::Pending none = remote.take();
    EXPECT_FALSE(none.recenter || none.pause || none.resume);

    ASSERT_EQ(run_ovix({{"pause"}}).status, 0);
    ASSERT_EQ(run_ovix({{"recenter"}}).status, 0);
    ASSERT_EQ(run_ovix({{"resume"}}).status, 0);
    // The listener runs on its own thread: give it a moment to read the fifo.
    ovx_control::Pending got;
    for (int i = 0; i < 200 && !(got.recenter && got.resume); ++i) {
        ovx_control::Pending p = remote.take();
        got.recenter |= p.recenter;
        // Merges successive takes so the later command wins: pause in one take and resume in the
        // next gives pause = false || (true && !true) = false, resume = true. An empty take
        // changes nothing.
        got.pause = p.pause || (got.pause && !p.resume);
        got.resume = p.resume || (got.resume && !p.pause);
        usleep(5000);
    }
    EXPECT_TRUE(got.recenter);
    EXPECT_TRUE(got.resume) << "the last of pause and resume wins";
    EXPECT_FALSE(got.pause);
    uint64_t count = 0;
    // Nonblocking, so a missing wake-up fails here instead of hanging. The read returns the sum of
    // the signals, hence at least 1 rather than an exact number.
    EXPECT_EQ(read(wake, &count, sizeof count), static_cast<ssize_t>(sizeof count));
    EXPECT_GE(count, 1u);
    remote.stop();
    EXPECT_EQ(run_ovix({{"pause"}}).status, 1) << "a stopped listener is not reached";
    close(wake);
}

} // namespace
