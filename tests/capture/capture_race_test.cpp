// Races between the host's control calls and the tracking thread's run: a shutdown in the
// window before the library is loaded, control calls while runs start and end, and the
// hand-over of the pending request from host to loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "core/capture/cal.h"
#include "testing/support/deadline.h"
#include "testing/testdriver/testdriver.h"
#include "tests/capture/capture_test_support.h"

namespace {

using namespace std::chrono_literals;
using capture_test::CaptureThread;
using capture_test::FrameLog;

void spin_for(std::chrono::microseconds d) {
    auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

class CaptureRace : public testing::Test {
  protected:
    void SetUp() override {
        ovx_testdrv_reset();
        FrameLog::clear();
        ovx_int_get_state_request();
        // A frame now and then keeps the frame callback in the race.
        blob_type blob{1.0f, 2.0f, 3};
        ovx_testdrv_push_frame(64, 48, 1, &blob);
        ovx_testdrv_push_no_frame();
        ovx_testdrv_set_repeat(true);
        ovx_testdrv_set_interval(50);
    }
    void TearDown() override { ovx_testdrv_reset(); }
};

TEST_F(CaptureRace, ShutdownRightAfterTheThreadStartsAlwaysEndsTheRun) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_us(0, 1500);
    constexpr int kRuns = 300;
    int skipped = 0;
    for (int i = 0; i < kRuns; ++i) {
        unsigned inits = ovx_testdrv_get_counters().init_calls;
        CaptureThread run;
        spin_for(std::chrono::microseconds(delay_us(rng)));
        ovx_int_cal_shutdown();
        ASSERT_TRUE(run.join(5000ms)) << "run " << i << " did not end after its shutdown";
        ASSERT_EQ(run.result(), 0);
        ASSERT_EQ(ovx_int_cal_get_state(), STOPPED);
        if (ovx_testdrv_get_counters().init_calls == inits)
            ++skipped;
    }
    // Both ways of ending are legitimate; how often each happened is printed for the record.
    std::printf("%d of %d runs were ended before the device started\n", skipped, kRuns);
}

TEST_F(CaptureRace, ControlCallsDuringManyRunsNeverCrashOrHang) {
    std::atomic<bool> stop{false};
    std::atomic<unsigned> calls{0};
    auto noop_status = [](void*) { ovx_int_cal_get_state(); };
    std::thread host([&] {
        std::mt19937 rng(99);
        while (!stop) {
            switch (rng() % 5) {
            case 0: ovx_int_cal_suspend(); break;
            case 1: ovx_int_cal_wakeup(); break;
            case 2: ovx_int_cal_get_state(); break;
            case 3: ovx_int_set_status_change_cbk(noop_status, nullptr); break;
            case 4: ovx_int_set_status_change_cbk(nullptr, nullptr); break;
            }
            ++calls;
            std::this_thread::yield();
        }
    });

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> run_us(0, 2000);
    constexpr int kRuns = 150;
    for (int i = 0; i < kRuns; ++i) {
        CaptureThread run;
        std::this_thread::sleep_for(std::chrono::microseconds(run_us(rng)));
        ovx_int_cal_shutdown();
        if (!run.join(5000ms)) {
            ADD_FAILURE() << "run " << i << " did not end after its shutdown";
            break;
        }
        EXPECT_EQ(run.result(), 0);
        EXPECT_EQ(ovx_int_cal_get_state(), STOPPED);
    }
    stop = true;
    host.join();
    ovx_int_set_status_change_cbk(nullptr, nullptr);
    EXPECT_GT(calls.load(), 0u);
    std::printf("%u control calls raced %d runs\n", calls.load(), kRuns);
}

// The tracking thread takes the pending request while host threads store new ones. The host
// here stores one request at a time and stores the next only once the loop has taken the last,
// so none may be overwritten: a take that reads the request and clears it in two steps wipes a
// request stored between the two, and that request never arrives.
TEST(PendingRequest, EveryRequestStoredDuringTakesIsTakenExactlyOnce) {
    ovx_int_get_state_request();
    constexpr unsigned kRequests = 20000;
    std::atomic<unsigned> taken{0};
    std::atomic<unsigned> wrong{0};
    std::atomic<bool> stop{false};
    std::atomic<ovx_request_t> expected{CONTINUE};
    std::thread loop([&] {
        while (!stop.load()) {
            const ovx_request_t req = ovx_int_get_state_request();
            if (req == CONTINUE)
                continue;
            if (req != expected.load())
                wrong.fetch_add(1);
            taken.fetch_add(1);
        }
    });

    unsigned lost_at = kRequests;
    const auto limit = ovx_test::deadline(2000ms);
    for (unsigned i = 0; i < kRequests && lost_at == kRequests; ++i) {
        const ovx_request_t req = (i % 2) != 0 ? PAUSE : RUN;
        expected.store(req);
        ovx_int_change_state(req);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (taken.load() != i + 1) {
            if (std::chrono::steady_clock::now() > until) {
                lost_at = i;
                break;
            }
            std::this_thread::yield();
        }
    }
    stop = true;
    loop.join();
    EXPECT_EQ(lost_at, kRequests) << "request " << lost_at << " was stored but never taken";
    EXPECT_EQ(taken.load(), std::min(lost_at, kRequests));
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(ovx_int_get_state_request(), CONTINUE);
}

} // namespace
