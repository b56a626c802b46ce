// One tracker shared between loops, as between processes: a host loop with its own output and
// the share socket, a client loop fed from that socket. The client's output gets the host's
// poses and states, its recentre requests reach the host's tracker, the host forgets a client
// that ends, and a client sees the host end.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "outputs/loop/output_loop.h"
#include "outputs/share/share_host.h"
#include "outputs/share/share_source.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "tests/outputs/scripted.h"

namespace {

using namespace std::chrono_literals;
using ovx_outputs_test::CallLog;
using ovx_outputs_test::RecordingOutput;
using ovx_outputs_test::Tracker;

ovx_outputs::LoopOptions fast() {
    ovx_outputs::LoopOptions o;
    o.poll_us = 200;
    o.idle_ms = 5;
    return o;
}

// Host and client loops run on two threads of one process, each with its own log, and meet only
// through the socket; both therefore report the same pid. Tests of this fixture start with the
// host centred and pose 6 handed to mine_.
class Share : public ::testing::Test {
  protected:
    void SetUp() override {
        socket_ = home_.path() + "/share.sock";
        host_thread_ = std::thread([this] {
            // Lives on the thread's stack and is destroyed after host_ended_ is set, so only a
            // join shows that the host is gone entirely.
            ovx_outputs::ShareHost share(socket_, "Racing", "mine",
                                         [this](const std::string& m) { host_log_.add(m); });
            host_result_ =
                ovx_outputs::run_outputs(fast(), source_, {&mine_, &share}, host_stop_,
                                         [this](const std::string& m) { host_log_.add(m); });
            host_ended_ = true;
        });
        tracker_.counter = 5;
        ASSERT_TRUE(ovx_test::wait_until([&] { return host_log_.index("recentre") >= 0; }, 5s));
        tracker_.counter = 6;
        ASSERT_TRUE(
            ovx_test::wait_until([&] { return host_log_.index("mine publish 6") >= 0; }, 5s));
    }
    void start_client() {
        const int fd = ovx_outputs::connect_share(socket_);
        ASSERT_GE(fd, 0) << "the host listens";
        // Shared with the source, so the test can still read host_gone after the client's loop has
        // ended.
        link_ = std::make_shared<ovx_outputs::ShareLink>();
        link_->fd = fd;
        link_->my_outputs = "theirs";
        client_thread_ = std::thread([this] {
            ovx_outputs::LoopOptions o = fast();
            // The host has already centred the tracker; a client that joined with its own centring
            // would ask for it again.
            o.centre_first = false;
            // Unlike the host's Racing, so the client's report names both profiles.
            o.profile = "Default";
            client_result_ = ovx_outputs::run_outputs(
                o,
                ovx_outputs::share_source(
                    link_, [this](const std::string& m) { client_log_.add("report " + m); }),
                {&theirs_}, client_stop_,
                [this](const std::string& m) { client_log_.add("report " + m); });
            client_ended_ = true;
        });
    }
    // The client stops first, by its own flag, while its host can still be running. A thread that
    // a test has joined itself is no longer joinable, and a second join would throw.
    void TearDown() override {
        client_stop_ = true;
        if (client_thread_.joinable())
            client_thread_.join();
        host_stop_ = true;
        if (host_thread_.joinable())
            host_thread_.join();
    }
    bool in(CallLog& log, const std::string& call) {
        return ovx_test::wait_until([&] { return log.index(call) >= 0; }, 5s);
    }

    // Declared before what uses them: the socket lies in the directory of home_, and the source
    // and the outputs refer to the logs and the tracker.
    ovx_test::TempHome home_;
    std::string socket_;
    CallLog host_log_, client_log_;
    Tracker tracker_;
    ovx_outputs::PoseSource source_ = ovx_outputs_test::scripted_source(tracker_, host_log_);
    RecordingOutput mine_{"mine", host_log_}, theirs_{"theirs", client_log_};
    std::atomic<bool> host_stop_{false}, client_stop_{false}, host_ended_{false},
        client_ended_{false};
    int host_result_ = -1, client_result_ = -1;
    std::shared_ptr<ovx_outputs::ShareLink> link_;
    std::thread host_thread_, client_thread_;
};

TEST_F(Share, AClientGetsTheHostsPosesAndStatesAndItsRecentresReachTheTracker) {
    start_client();
    // The counter stays 6 while the client joins, so this entry can only come from the pose
    // already held.
    ASSERT_TRUE(in(client_log_, "theirs publish 6")) << "the pose the host holds comes at once";
    EXPECT_GE(client_log_.index(
                  "report the tracker of pid " + std::to_string(getpid()) +
                  " (mine) runs already: sharing it, with its profile Racing (not Default)"),
              0);
    tracker_.yaw = 7.0f;
    tracker_.counter = 7;
    ASSERT_TRUE(in(client_log_, "theirs publish 7"));
    EXPECT_EQ(theirs_.last_yaw.load(), 7.0f);
    EXPECT_EQ(client_log_.index("theirs publish 5"), -1)
        << "nor the pose from before the host's centre";

    tracker_.state = 2;
    ASSERT_TRUE(in(client_log_, "theirs state 2"));
    tracker_.state = 1;

    // The host's own centring has already been counted, so the request is measured as a
    // difference.
    const int before = tracker_.recentre_calls.load();
    theirs_.ask_recentre = true;
    ASSERT_TRUE(
        ovx_test::wait_until([&] { return tracker_.recentre_calls.load() == before + 1; }, 5s))
        << "the client's request reaches the one tracker";
    // counter stays 7, so the recentre must cross the socket without a new pose to carry it.
    tracker_.recentres = 1; // carried out, without a new pose
    ASSERT_TRUE(in(client_log_, "theirs recentred"));
    // Carried out with a new pose: still one recentre for the client, not two.
    tracker_.move(8, 2);
    ASSERT_TRUE(in(client_log_, "theirs publish 8"));
    // The recentre count stays 2 in this pose. Waiting for it gives a wrongly repeated recentre
    // from pose 8 time to show before the count below: 0 to 1 and 1 to 2 make two.
    tracker_.move(9, 2);
    ASSERT_TRUE(in(client_log_, "theirs publish 9"));
    EXPECT_EQ(client_log_.count("theirs recentred"), 2);
}

TEST_F(Share, TheHostForgetsAClientThatEndsAndGoesOn) {
    start_client();
    ASSERT_TRUE(in(client_log_, "theirs publish 6"));
    const std::string who = "pid " + std::to_string(getpid()) + " (theirs)";
    ASSERT_TRUE(in(host_log_, "the outputs of " + who + " share this tracker now"));
    client_stop_ = true;
    // After this join client_result_ can be read without a race, and TearDown finds no client
    // thread left to join.
    client_thread_.join();
    EXPECT_EQ(client_result_, 0);
    EXPECT_GE(client_log_.index("theirs close"), 0);
    ASSERT_TRUE(in(host_log_, "the outputs of " + who + " ended; this tracker goes on"));
    tracker_.counter = 8;
    ASSERT_TRUE(in(host_log_, "mine publish 8")) << "the host's own output goes on";
    EXPECT_FALSE(host_ended_.load());
}

TEST_F(Share, AClientSeesTheHostEnd) {
    start_client();
    ASSERT_TRUE(in(client_log_, "theirs publish 6"));
    host_stop_ = true;
    // The join also waits for the destructor of the host's share, so its work is finished before
    // the socket file is looked for below.
    host_thread_.join();
    ASSERT_TRUE(ovx_test::wait_until([&] { return client_ended_.load(); }, 5s))
        << "no client runs on without a tracker";
    // 1, as for a failed tracker: client_stop_ was never set, and a stop on request gives 0.
    EXPECT_EQ(client_result_, 1);
    EXPECT_TRUE(link_->host_gone);
    EXPECT_GE(client_log_.index("theirs close"), 0);
    EXPECT_EQ(access(socket_.c_str(), F_OK), -1) << "the host leaves no socket behind";
}

// A host whose time runs out just as a client joins closes the socket before its hello: the
// client sees the host gone (and takes the tracker over), not a host that does not answer.
TEST(ShareJoin, AHostEndingAsTheClientJoinsIsGoneNotSilent) {
    ovx_test::TempHome home;
    const std::string path = home.path() + "/ending.sock";
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // Listening before the thread starts lets connect_share() succeed even if accept() has not
    // been reached yet; the connection waits in the backlog.
    ASSERT_EQ(listen(listener, 1), 0);
    std::thread ending([listener] {
        // Accepts and closes without sending a byte, so the client meets the end of the connection
        // where the hello should be.
        const int peer = accept(listener, nullptr, nullptr);
        if (peer >= 0)
            ::close(peer);
    });
    auto link = std::make_shared<ovx_outputs::ShareLink>();
    link->fd = ovx_outputs::connect_share(path);
    ASSERT_GE(link->fd, 0);
    ovx_outputs::PoseSource source = ovx_outputs::share_source(link, {});
    const auto start = std::chrono::steady_clock::now();
    // Called directly, without a loop around it. The -1 alone does not say why it failed; the two
    // flags and the reason below do.
    EXPECT_EQ(source.init("Default"), -1);
    EXPECT_TRUE(link->host_gone);
    EXPECT_FALSE(link->host_silent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "no wait for a hello that cannot come";
    EXPECT_NE(source.reason().find("ended"), std::string::npos) << source.reason();
    source.shutdown();
    ending.join();
    ::close(listener);
}

} // namespace
