// A long run of the whole chain (this process as the application through libovix, ovx_server1,
// core, scripted test camera at 200 frames a second) under a client that at random (seeded)
// pauses, resumes, recentres, reads poses and restarts. Counters only grow within a session,
// memory and descriptors stay flat, and nothing is left behind.
//
//   OVIX_SOAK_SECONDS  length of the run (default 60)
//   OVIX_SOAK_SEED     seed of the client's choices (default 1)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/reliability/chain.h"

namespace {

using namespace ovx_rel;

// Growth allowed between the first and the last measurement. Memory: the allocator and the
// C library settle their caches within the first seconds, so a leak of one pose record per
// frame (100 bytes x 200 frames a second) passes 2 MiB within two minutes, while noise stays
// far below. Descriptors and threads: none at all.
constexpr long rss_growth_kb = 2048;
constexpr int fd_growth = 0;
// AddressSanitizer keeps freed memory in quarantine (up to 256 MiB), so resident memory grows
// there without any leak; under it LeakSanitizer checks for leaks at exit instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool rss_is_meaningful = false;
#else
constexpr bool rss_is_meaningful = true;
#endif
// Bounds on single steps; a hang of any one fails the run.
constexpr auto step_limit = 5000ms;
constexpr auto shutdown_limit = 10000ms;

unsigned env_number(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

struct Usage {
    long rss_kb = 0;
    int fds = 0;
    int threads = 0;
};

Usage usage_of(pid_t pid) { return {vm_rss_kb(pid), open_fds(pid), thread_count(pid)}; }

struct SessionFigures {
    pid_t server = 0;
    Usage first, last;
    double seconds = 0;
};

TEST(Soak, RandomClientKeepsTheChainHealthy) {
    ASSERT_FALSE(build_dir().empty());
    const unsigned seconds = env_number("OVIX_SOAK_SECONDS", 60);
    const unsigned seed = env_number("OVIX_SOAK_SEED", 1);
    std::printf("soak: %u s, seed %u\n", seconds, seed);
    std::mt19937 rng(seed);
    Chain chain;
    auto lines = chain.scene_frames(400, 200);
    lines.push_back("repeat");
    chain.set_script(lines);

    const pid_t self = getpid();
    const int threads_before = thread_count(self);
    const auto children_before = children_of(self).size();

    // Mean session about 15 s: every step is a restart with this probability.
    std::uniform_int_distribution<int> action(0, 999);
    std::uniform_int_distribution<int> pause_ms(1, 30);
    unsigned steps = 0, pauses = 0, resumes = 0, recentres = 0, restarts = 0, poses_read = 0, errors = 0;
    unsigned long frames_seen = 0;
    bool have_app_start = false;
    Usage app_start, app_end;
    std::vector<SessionFigures> sessions;

    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        // A session.
        ASSERT_EQ(ovx_init(nullptr), 0);
        ASSERT_TRUE(wait_state(RUNNING, 15000ms)) << "session " << sessions.size() << " state "
                                                  << ovx_get_tracking_state();
        SessionFigures session;
        session.server = chain.find_server();
        ASSERT_GT(session.server, 0);
        pose_t pose{};
        ASSERT_TRUE(wait_pose_after(0, &pose, step_limit));
        // Warmed up: the first pose has passed through every stage.
        std::this_thread::sleep_for(500ms);
        const auto session_start = Clock::now();
        session.first = usage_of(session.server);
        if (!have_app_start) {
            app_start = usage_of(self);
            have_app_start = true;
        }
        uint32_t last_counter = 0, first_counter = 0;
        bool paused = false, restart = false;
        ASSERT_EQ(ovx_get_pose_full(&pose), 0);
        first_counter = last_counter = pose.counter;
        while (!restart && Clock::now() < end) {
            ++steps;
            int a = action(rng);
            if (a < 2) {
                restart = true;
            } else if (a < 40) {
                paused ? (void)ovx_wakeup() : (void)ovx_suspend();
                ASSERT_TRUE(wait_state(paused ? RUNNING : PAUSED, step_limit))
                    << "after " << (paused ? "wake-up" : "suspend") << " state " << ovx_get_tracking_state();
                paused ? ++resumes : ++pauses;
                paused = !paused;
            } else if (a < 60) {
                ovx_recenter();
                ++recentres;
            } else {
                ovx_state_type st = ovx_get_tracking_state();
                if (st == ERROR)
                    ++errors;
                ASSERT_EQ(ovx_get_pose_full(&pose), 0) << "step " << steps;
                ASSERT_GE(pose.counter, last_counter) << "the counter went back within a session";
                frames_seen += pose.counter - last_counter;
                last_counter = pose.counter;
                ++poses_read;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(rng)));
        }
        if (paused) {
            ovx_wakeup();
            ASSERT_TRUE(wait_state(RUNNING, step_limit));
        }
        ASSERT_TRUE(wait_pose_after(last_counter, &pose, step_limit)) << "no new pose at the end of a session";
        EXPECT_GT(pose.counter, first_counter);
        session.last = usage_of(session.server);
        session.seconds = std::chrono::duration<double>(Clock::now() - session_start).count();
        if (Clock::now() >= end)
            app_end = usage_of(self); // measured in the same phase as the start: a session running
        sessions.push_back(session);
        auto t0 = Clock::now();
        ASSERT_EQ(ovx_shutdown(), 0);
        ASSERT_LT(Clock::now() - t0, shutdown_limit);
        ASSERT_EQ(ovx_get_tracking_state(), STOPPED);
        if (restart)
            ++restarts;
    }

    // Nothing left behind: no server, no wrapper, no zombie, no thread.
    std::vector<pid_t> left;
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        left = children_of(self);
        if (left.size() <= children_before)
            break;
    }
    EXPECT_EQ(left.size(), children_before) << "child processes left behind";
    EXPECT_EQ(thread_count(self), threads_before) << "threads left behind";
    EXPECT_EQ(errors, 0u) << "ERROR read during a healthy run";
    EXPECT_GT(frames_seen, 0ul);

    std::printf("soak: %zu sessions, %u restarts, %u steps, %u pauses, %u resumes, %u recentres, %u pose reads, "
                "%lu frames\n",
                sessions.size(), restarts, steps, pauses, resumes, recentres, poses_read, frames_seen);
    std::printf("soak: application rss %ld -> %ld kB, fds %d -> %d, threads %d -> %d\n", app_start.rss_kb,
                app_end.rss_kb, app_start.fds, app_end.fds, app_start.threads, app_end.threads);
    if (rss_is_meaningful) {
        EXPECT_LE(app_end.rss_kb - app_start.rss_kb, rss_growth_kb);
    }
    EXPECT_LE(app_end.fds - app_start.fds, fd_growth);
    EXPECT_EQ(app_end.threads, app_start.threads);
    double longest = 0;
    long worst_rss = 0;
    int worst_fds = 0;
    for (const auto& s : sessions) {
        if (rss_is_meaningful) {
            EXPECT_LE(s.last.rss_kb - s.first.rss_kb, rss_growth_kb) << "server " << s.server;
        }
        EXPECT_LE(s.last.fds - s.first.fds, fd_growth) << "server " << s.server;
        EXPECT_EQ(s.last.threads, s.first.threads) << "server " << s.server;
        worst_rss = std::max(worst_rss, s.last.rss_kb - s.first.rss_kb);
        worst_fds = std::max(worst_fds, s.last.fds - s.first.fds);
        if (s.seconds > longest) {
            longest = s.seconds;
        }
    }
    for (const auto& s : sessions)
        if (s.seconds == longest)
            std::printf("soak: longest session %.1f s: server rss %ld -> %ld kB, fds %d -> %d, threads %d -> %d\n",
                        s.seconds, s.first.rss_kb, s.last.rss_kb, s.first.fds, s.last.fds, s.first.threads,
                        s.last.threads);
    std::printf("soak: largest growth in any session: server rss %ld kB, fds %d\n", worst_rss, worst_fds);
}

} // namespace
