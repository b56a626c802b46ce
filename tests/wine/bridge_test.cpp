// The Wine output over the shared loop, against a scripted pose source: what the record shows before tracking runs,
// that the pose computed before the centre was taken is not handed out, that every recentre
// the tracker carried out (also one from `ovix recenter`, seen only in the pose's count) reaches
// the games, and that a failed tracker ends the bridge with the record marked stopped.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "outputs/loop/output_loop.h"
#include "outputs/wine/wine_output.h"
#include "outputs/wine/record/record_file.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "outputs/wine/record/record_reader.h"

namespace {

using namespace std::chrono_literals;

// The tracker as the test sets it, read by the bridge thread.
struct Script {
    std::atomic<int> state{int(OVX_WINE_INITIALIZING)};
    std::atomic<uint32_t> counter{0};
    std::atomic<uint8_t> recentres{0};
    std::atomic<float> yaw{0.0f};
    std::atomic<int> recentre_calls{0};
};

ovx_outputs::PoseSource scripted(Script& s) {
    ovx_outputs::PoseSource src;
    src.init = [](const char*) { return 0; };
    src.get_pose_full = [&s](pose_t* p) {
        if (s.counter.load() == 0)
            return -1;
        *p = pose_t{};
        p->counter = s.counter.load();
        p->yaw = s.yaw.load();
        p->recentres = s.recentres.load();
        return 0;
    };
    src.state = [&s] { return s.state.load(); };
    src.recentre = [&s] { s.recentre_calls.fetch_add(1); };
    src.shutdown = [] {};
    src.reason = [] { return std::string("the scripted tracker failed"); };
    return src;
}

class BridgeLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        record_path_ = home_.path() + "/record";
        thread_ = std::thread([this] {
            const auto report = [this](const std::string& m) {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_ += m + "\n";
            };
            ovx_outputs::WineOutput::Options o;
            o.record_path = record_path_;
            o.heartbeat_ms = 10;
            ovx_outputs::WineOutput wine(o, report);
            result_ = ovx_outputs::run_outputs(ovx_outputs::LoopOptions{}, source_, {&wine}, stop_, report);
            ended_ = true;
        });
    }
    void TearDown() override {
        stop_ = true;
        thread_.join();
    }
    ovx_wine_record record() const {
        ovx_wine_record r{};
        std::string why;
        ovx_bridge::read_record_file(record_path_, &r, &why);
        return r;
    }
    bool record_shows(const std::function<bool(const ovx_wine_record&)>& want) const {
        return ovx_test::wait_until([&] { return want(record()); }, 5s);
    }
    std::string messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

    ovx_test::TempHome home_;
    Script script_;
    ovx_outputs::PoseSource source_ = scripted(script_);
    std::string record_path_;
    std::atomic<bool> stop_{false}, ended_{false};
    int result_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::string messages_;
};

TEST_F(BridgeLoop, PublishesOnlyAfterTheCentreAndCountsEveryRecentre) {
    // Tracking not up yet: a fresh record that says so, which no game takes for a pose.
    ASSERT_TRUE(record_shows([](const ovx_wine_record& r) {
        return r.state == OVX_WINE_ERROR && r.heartbeat_ms != 0;
    })) << "no pose yet: the record says there is no tracker";
    script_.counter = 5;
    script_.yaw = 40.0f; // computed before the centre was taken
    script_.state = int(OVX_WINE_RUNNING);
    ASSERT_TRUE(
        record_shows([](const ovx_wine_record& r) { return r.state == OVX_WINE_INITIALIZING; }));
    ASSERT_TRUE(ovx_test::wait_until([&] { return script_.recentre_calls.load() == 1; }, 5s))
        << "the centre is taken when tracking first runs";
    EXPECT_EQ(record().pose_counter, 0u) << "the pose from before the centre is not handed out";

    script_.yaw = 1.5f;
    script_.counter = 6;
    ASSERT_TRUE(record_shows([](const ovx_wine_record& r) {
        return r.pose_counter == 6 && r.state == OVX_WINE_RUNNING;
    }));
    EXPECT_EQ(record().yaw, 1.5f);
    const uint32_t done = record().recentres_done;

    // `ovix recenter` goes to the server, not through the bridge: the pose's count tells.
    script_.recentres = 1;
    script_.counter = 7;
    EXPECT_TRUE(record_shows([&](const ovx_wine_record& r) {
        return r.recentres_done == done + 1;
    })) << "a recentre done in ovix must reach NP_PARAM_CENTERED";
    script_.recentres = 2; // counted even while no new pose comes
    EXPECT_TRUE(
        record_shows([&](const ovx_wine_record& r) { return r.recentres_done == done + 2; }));
    EXPECT_EQ(script_.recentre_calls.load(), 1) << "the bridge asks for no recentre of its own";
}

TEST_F(BridgeLoop, AFailedTrackerEndsTheBridgeAndTheRecordSaysStopped) {
    script_.counter = 5;
    script_.state = int(OVX_WINE_RUNNING);
    ASSERT_TRUE(ovx_test::wait_until([&] { return script_.recentre_calls.load() == 1; }, 5s));
    script_.counter = 6;
    ASSERT_TRUE(record_shows([](const ovx_wine_record& r) { return r.pose_counter == 6; }));
    script_.state = int(OVX_WINE_ERROR);
    ASSERT_TRUE(ovx_test::wait_until([&] { return ended_.load(); }, 5s));
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(record().state, OVX_WINE_STOPPED);
    EXPECT_NE(messages().find("tracking failed: the scripted tracker failed"), std::string::npos)
        << messages();
}

} // namespace
