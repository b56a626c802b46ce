// The shared loop against a scripted tracker and outputs that write down every call: the order
// of opening, tracking and closing, one publish per new pose to every output, each state told
// once, the centre taken before any pose goes out, recentres asked for and carried out, an output
// that cannot open, and the end when tracking fails.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "outputs/loop/output_loop.h"
#include "testing/support/deadline.h"
#include "tests/outputs/scripted.h"

namespace {

using namespace std::chrono_literals;
using ovx_outputs_test::CallLog;
using ovx_outputs_test::RecordingOutput;
using ovx_outputs_test::Tracker;

// Runs the loop on its own thread while the test steers tracker_ and the outputs through atomics
// and reads the outcome from log_. The helpers wait at most 5 s, so a call that never comes fails
// the test.
class Loop : public ::testing::Test {
  protected:
    // Call it once per test: assigning to thread_ while it is joinable ends the process. Poll
    // time, idle time and outputs_open are overwritten here, whatever the caller passes.
    void start(ovx_outputs::LoopOptions options = {}) {
        options.poll_us = 200;
        options.idle_ms = 5;
        options.outputs_open = [this] { log_.add("outputs open"); };
        thread_ = std::thread([this, options] {
            result_ =
                ovx_outputs::run_outputs(options, source_, {&a_, &b_}, stop_,
                                         [this](const std::string& m) { log_.add("report " + m); });
            // Set after result_, so a test that has seen ended_ true can read the plain int
            // result_ without a race.
            ended_ = true;
        });
    }
    // Runs after a failed ASSERT too; a thread_ destroyed while joinable would end the process.
    void TearDown() override {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Matches the whole entry and is satisfied by an old one, so it cannot wait for a second
    // occurrence of the same call; that takes count().
    bool logged(const std::string& call) {
        return ovx_test::wait_until([&] { return log_.index(call) >= 0; }, 5s);
    }
    // Lets the loop poll `n` more times: what it has not done by then it does not do by itself.
    bool polls_pass(long n) {
        // The scripted tracker counts a poll as it begins, so the last one counted may still be
        // under way; with n = 50 the 49 before it are done.
        const long until = tracker_.polls.load() + n;
        return ovx_test::wait_until([&] { return tracker_.polls.load() >= until; }, 5s);
    }
    bool ends() {
        return ovx_test::wait_until([&] { return ended_.load(); }, 5s);
    }

    // log_ and tracker_ stand before source_, a_ and b_, which refer to them; members are
    // destroyed in reverse order, so the references stay valid.
    CallLog log_;
    Tracker tracker_;
    ovx_outputs::PoseSource source_ = ovx_outputs_test::scripted_source(tracker_, log_);
    RecordingOutput a_{"a", log_}, b_{"b", log_};
    std::atomic<bool> stop_{false}, ended_{false};
    int result_ = -1;
    std::thread thread_;
};

TEST_F(Loop, OpensBeforeTrackingPublishesEachNewPoseOnceAndClosesBeforeTheTrackerEnds) {
    tracker_.counter = 5;
    tracker_.yaw = 40.0f; // computed before the centre was taken
    start();
    ASSERT_TRUE(logged("recentre")) << "the centre is taken when tracking first runs";
    // yaw goes first: the source reads counter before yaw, so a poll that sees counter 6 also sees
    // 1.5. The other way round, pose 6 could go out with yaw 40.
    tracker_.yaw = 1.5f;
    tracker_.counter = 6;
    ASSERT_TRUE(logged("b publish 6"));
    ASSERT_TRUE(polls_pass(50));
    EXPECT_EQ(log_.count("a publish 6"), 1) << "one publish per new counter";
    EXPECT_EQ(log_.count("a publish 5"), 0) << "the pose from before the centre is not handed out";
    EXPECT_EQ(a_.last_yaw.load(), 1.5f);
    tracker_.counter = 7;
    ASSERT_TRUE(logged("b publish 7"));
    stop_ = true;
    ASSERT_TRUE(ends());
    EXPECT_EQ(result_, 0);

    const auto order = {"a open",    "b open",   "outputs open", "init Default",
                        "a state 1", "recentre", "a publish 6",  "a publish 7",
                        "b close",   "a close",  "shutdown"};
    // A call missing from the log has index -1, which is never greater than last, so the loop
    // below checks presence as well as order.
    int last = -1;
    for (const char* call : order) {
        const int at = log_.index(call);
        EXPECT_GT(at, last) << call << " out of order";
        last = at;
    }
    EXPECT_LT(log_.index("a publish 6"), log_.index("b publish 6"))
        << "each pose goes to every output in turn";
    EXPECT_EQ(log_.count("a close"), 1);
}

TEST_F(Loop, EachStateIsToldOnceWithTheTrackersReason) {
    tracker_.counter = 5;
    start();
    ASSERT_TRUE(logged("a state 1"));
    // Each state is awaited before the next is set: a value overwritten between two polls would
    // never be told.
    tracker_.state = 2; // paused
    ASSERT_TRUE(logged("a state 2"));
    tracker_.state = 1;
    // The first "a state 1" is already in the log, so logged() would return at once; the count
    // must reach 2.
    ASSERT_TRUE(ovx_test::wait_until([&] { return log_.count("a state 1") == 2; }, 5s));
    ASSERT_TRUE(polls_pass(50));
    EXPECT_EQ(log_.count("a state 1"), 2);
    EXPECT_EQ(log_.count("a state 2"), 1);
    EXPECT_EQ(log_.count("b state 2"), 1);

    tracker_.state = 4; // failed
    ASSERT_TRUE(ends());
    EXPECT_EQ(result_, 1) << "a tracker that failed ends the loop";
    EXPECT_EQ(log_.count("a state 4 the scripted tracker's word"), 1);
    EXPECT_GE(log_.index("report tracking failed: the scripted tracker's word; the outputs end"),
              0);
    EXPECT_GT(log_.index("shutdown"), log_.index("a close"));
}

TEST_F(Loop, AnOutputsRequestRecentresAndEveryRecentreDoneReachesAllOutputs) {
    tracker_.counter = 5;
    start();
    ASSERT_TRUE(logged("recentre"));
    tracker_.counter = 6;
    ASSERT_TRUE(logged("a publish 6"));
    b_.ask_recentre = true;
    // One call from the centring at the start plus one for b's request, which tick() hands over
    // once and clears.
    ASSERT_TRUE(ovx_test::wait_until([&] { return tracker_.recentre_calls.load() == 2; }, 5s));
    // Carried out (by whoever asked, here or `ovix recenter`), seen in the pose's count alone.
    tracker_.recentres = 1;
    ASSERT_TRUE(logged("a recentred"));
    ASSERT_TRUE(logged("b recentred"));
    ASSERT_TRUE(polls_pass(50));
    EXPECT_EQ(log_.count("a recentred"), 1) << "once per recentre, not per poll";
    EXPECT_EQ(tracker_.recentre_calls.load(), 2) << "one request, one recentre";
}

TEST_F(Loop, WithoutTheCentreFirstTheFirstPoseGoesOutAndNothingIsRecentred) {
    tracker_.counter = 5;
    ovx_outputs::LoopOptions o;
    o.centre_first = false;
    start(o);
    ASSERT_TRUE(logged("a publish 5"));
    ASSERT_TRUE(polls_pass(50));
    EXPECT_EQ(tracker_.recentre_calls.load(), 0);
}

TEST_F(Loop, AnOutputThatCannotOpenStopsTheLoopBeforeTrackingStarts) {
    b_.fail_open = true;
    start();
    ASSERT_TRUE(ends());
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(log_.index("init Default"), -1)
        << "no tracker is started for outputs that cannot run";
    EXPECT_GE(log_.index("report b: the test's output cannot open"), 0);
    EXPECT_EQ(log_.count("a close"), 1) << "the output already open is closed again";
    EXPECT_EQ(log_.count("b close"), 1) << "close() follows a failed open() too";
}

TEST_F(Loop, ATrackerThatCannotStartIsToldToEveryOutputAndEndsTheLoop) {
    tracker_.init_fails = true;
    // The source gives its reason only from state 3 up, so init_fails alone would leave the text
    // in the entries below empty.
    tracker_.state = 4;
    start();
    ASSERT_TRUE(ends());
    EXPECT_EQ(result_, 1);
    EXPECT_GE(log_.index("a state 4 the scripted tracker's word"), 0);
    EXPECT_GE(
        log_.index(
            "report tracking could not start: the scripted tracker's word (check the tracker with "
            "`ovix devices` and `ovix track`)"),
        0);
    EXPECT_EQ(log_.count("b close"), 1);
}

} // namespace
