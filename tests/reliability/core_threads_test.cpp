// The server-side core with frames flowing while host threads suspend, wake, recentre, read
// poses and states, and change axis settings all at once: built for ThreadSanitizer, which
// must find nothing, and checked for what the run must still deliver.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/deadline.h"
#include "tests/reliability/core_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The ids of this process's threads, sorted. A joined thread can still be listed for a
// moment: the kernel wakes the joiner before it removes the thread's entry, so a listing taken
// right after a join may include it. Callers wait for the listing they expect instead.
std::vector<long> task_ids() {
    std::vector<long> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ids.push_back(std::strtol(e->d_name, nullptr, 10));
        closedir(d);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    return ovx_test::wait_until(cond, limit, 1ms);
}

TEST(CoreThreads, HostThreadsHammerARunningCoreAndItStillTracksAndEnds) {
    // A sanitizer's runtime may start a helper thread of its own at the first thread: let it
    // come, and let the thread that brought it leave the listing, before taking the listing.
    long helper = 0;
    std::thread([&helper] { helper = static_cast<long>(syscall(SYS_gettid)); }).join();
    ASSERT_TRUE(eventually([helper] {
        const std::vector<long> ids = task_ids();
        return !std::binary_search(ids.begin(), ids.end(), helper);
    }, 5000ms));
    const std::vector<long> tasks_before = task_ids();
    ovx_rel::CoreRun run;
    // Two runs in a row: a restart must find the core as clean as the first start did.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(eventually([] { return ovx_int_get_tracking_state() == RUNNING; }, 10000ms));
        ASSERT_TRUE(eventually([&] { return run.published() > 10; }, 10000ms));

        constexpr int rounds = 150;
        std::atomic<bool> stop{false};
        std::atomic<unsigned> bad_states{0}, counter_went_back{0}, reads{0};
        std::vector<std::thread> host;
        host.emplace_back([&] { // the command thread of a server: pause and resume
            for (int i = 0; i < rounds; ++i) {
                ovx_int_suspend();
                // A wake-up posted before the loop took the suspend replaces it; on a busy
                // machine that could happen every time, so now and then the pause is awaited.
                if (i % 10 == 0)
                    eventually([] { return ovx_int_get_tracking_state() == PAUSED; }, 2000ms);
                else
                    std::this_thread::sleep_for(500us);
                ovx_int_wakeup();
                std::this_thread::sleep_for(500us);
            }
        });
        host.emplace_back([&] { // recentring
            for (int i = 0; i < rounds; ++i) {
                ovx_int_recenter();
                std::this_thread::sleep_for(700us);
            }
        });
        host.emplace_back([&] { // a reader of the raw pose and of the state
            uint32_t last = 0;
            while (!stop.load()) {
                pose_t pose{};
                ovx_int_get_camera_update(&pose);
                if (pose.counter < last)
                    counter_went_back.fetch_add(1);
                last = pose.counter;
                ovx_state_type s = ovx_int_get_tracking_state();
                if (s != RUNNING && s != PAUSED)
                    bad_states.fetch_add(1);
                reads.fetch_add(1);
                std::this_thread::yield();
            }
        });
        host.emplace_back([&] { // a configuration tool changing the profile
            for (int i = 0; i < 40; ++i) {
                ovx_int_set_axis_param(run.axes(), PITCH, AXIS_MULT, (i % 2) != 0 ? 4.0f : 6.0f);
                ovx_int_set_axis_param(run.axes(), TZ, AXIS_FILTER, (i % 2) != 0 ? 0.2f : 0.6f);
                ovx_int_set_axis_bool_param(run.axes(), YAW, AXIS_INVERTED, (i % 2) != 0);
                ovx_int_axes_changed(run.axes(), true);
            }
        });
        for (size_t i = 0; i < host.size(); ++i)
            if (i != 2)
                host[i].join();
        stop = true;
        host[2].join();

        // The last command was a wake-up: tracking goes on.
        ASSERT_TRUE(eventually([] { return ovx_int_get_tracking_state() == RUNNING; }, 5000ms));
        const unsigned published = run.published();
        EXPECT_TRUE(eventually([&] { return run.published() > published + 10; }, 10000ms));
        EXPECT_EQ(counter_went_back.load(), 0u);
        EXPECT_EQ(bad_states.load(), 0u) << "of " << reads.load() << " readings";
        EXPECT_FLOAT_EQ(ovx_int_get_axis_param(run.axes(), PITCH, AXIS_MULT), 4.0f);
        ovx_testdrv_counters c = ovx_testdrv_get_counters();
        EXPECT_GE(c.pause_calls, 1u);
        EXPECT_EQ(c.pause_calls, c.resume_calls);

        EXPECT_EQ(run.stop(), 0);
        EXPECT_EQ(ovx_int_get_tracking_state(), STOPPED);
        EXPECT_EQ(ovx_testdrv_get_counters().close_calls, 1u);
        // Every thread this round started (tracking thread, host threads) is gone, and no other.
        EXPECT_TRUE(eventually([&] { return task_ids() == tasks_before; }, 5000ms))
            << "threads before: " << tasks_before.size() << ", now: " << task_ids().size();
    }
}

} // namespace
