#include "tests/reliability/soak_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/support/deadline.h"

namespace ovx_rel {

namespace {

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

// The body of a run; a fatal failure returns early with the figures gathered so far.
void drive(const Chain& chain, unsigned seconds, unsigned seed, std::chrono::milliseconds first_pose_limit,
           SoakFigures& f) {
    std::mt19937 rng(seed);
    const pid_t self = getpid();
    const int threads_before = thread_count(self);
    const auto children_before = children_of(self).size();

    // Mean session about 15 s: every step is a restart with this probability.
    std::uniform_int_distribution<int> action(0, 999);
    std::uniform_int_distribution<int> pause_ms(1, 30);
    bool have_app_start = false;

    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        ASSERT_EQ(ovx_init(nullptr), 0);
        ASSERT_TRUE(wait_state(RUNNING, 15000ms)) << "session " << f.sessions.size() << " state "
                                                  << ovx_get_tracking_state();
        SessionFigures session;
        session.server = chain.find_server();
        ASSERT_GT(session.server, 0);
        pose_t pose{};
        ASSERT_TRUE(wait_pose_after(0, &pose, first_pose_limit)) << "no first pose in session " << f.sessions.size();
        // Warmed up: the first pose has passed through every stage.
        std::this_thread::sleep_for(500ms);
        const auto session_start = Clock::now();
        session.first = usage_of(session.server);
        if (!have_app_start) {
            f.app_start = usage_of(self);
            have_app_start = true;
        }
        bool paused = false, restart = false;
        ASSERT_EQ(ovx_get_pose_full(&pose), 0);
        uint32_t last_counter = pose.counter;
        const uint32_t first_counter = pose.counter;
        while (!restart && Clock::now() < end) {
            ++f.steps;
            const int a = action(rng);
            if (a < 2) {
                restart = true;
            } else if (a < 40) {
                paused ? (void)ovx_wakeup() : (void)ovx_suspend();
                ASSERT_TRUE(wait_state(paused ? RUNNING : PAUSED, step_limit))
                    << "after " << (paused ? "wake-up" : "suspend") << " state " << ovx_get_tracking_state();
                paused ? ++f.resumes : ++f.pauses;
                paused = !paused;
            } else if (a < 60) {
                ovx_recenter();
                ++f.recentres;
            } else {
                if (ovx_get_tracking_state() == ERROR)
                    ++f.errors;
                ASSERT_EQ(ovx_get_pose_full(&pose), 0) << "step " << f.steps;
                ASSERT_GE(pose.counter, last_counter) << "the counter went back within a session";
                f.frames_seen += pose.counter - last_counter;
                last_counter = pose.counter;
                ++f.poses_read;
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
        // Measured at the end of every session, in the same phase as the start (a session
        // running); the last session's figure is the one compared. Measuring only once the
        // run's end had passed missed it when a session ended just before that.
        f.app_end = usage_of(self);
        f.sessions.push_back(session);
        const auto t0 = Clock::now();
        ASSERT_EQ(ovx_shutdown(), 0);
        ASSERT_LT(Clock::now() - t0, ovx_test::deadline(shutdown_limit));
        ASSERT_EQ(ovx_get_tracking_state(), STOPPED);
        if (restart)
            ++f.restarts;
    }

    // Nothing left behind: no server, no wrapper, no zombie, no thread.
    std::vector<pid_t> left;
    for (auto until = Clock::now() + ovx_test::deadline(5s); Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        left = children_of(self);
        if (left.size() <= children_before)
            break;
    }
    EXPECT_EQ(left.size(), children_before) << "child processes left behind";
    // A joined thread can stay listed for a moment after its join: wait for the count.
    EXPECT_TRUE(ovx_test::wait_until([&] { return thread_count(self) == threads_before; }, 5000ms))
        << "threads left behind: " << thread_count(self) << ", before: " << threads_before;
}

} // namespace

Usage usage_of(pid_t pid) { return {vm_rss_kb(pid), open_fds(pid), thread_count(pid)}; }

unsigned env_number(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

SoakFigures run_random_client(const Chain& chain, unsigned seconds, unsigned seed, const char* tag,
                              std::chrono::milliseconds first_pose_limit) {
    std::printf("%s: %u s, seed %u\n", tag, seconds, seed);
    SoakFigures f;
    drive(chain, seconds, seed, first_pose_limit, f);
    if (testing::Test::HasFatalFailure())
        return f;
    EXPECT_EQ(f.errors, 0u) << "ERROR read during a healthy run";
    EXPECT_GT(f.frames_seen, 0ul);

    std::printf("%s: %zu sessions, %u restarts, %u steps, %u pauses, %u resumes, %u recentres, %u pose reads, "
                "%lu frames\n",
                tag, f.sessions.size(), f.restarts, f.steps, f.pauses, f.resumes, f.recentres, f.poses_read,
                f.frames_seen);
    std::printf("%s: application rss %ld -> %ld kB, fds %d -> %d, threads %d -> %d\n", tag, f.app_start.rss_kb,
                f.app_end.rss_kb, f.app_start.fds, f.app_end.fds, f.app_start.threads, f.app_end.threads);
    if (rss_is_meaningful) {
        EXPECT_LE(f.app_end.rss_kb - f.app_start.rss_kb, soak_rss_growth_kb);
    }
    EXPECT_LE(f.app_end.fds - f.app_start.fds, soak_fd_growth);
    EXPECT_EQ(f.app_end.threads, f.app_start.threads);
    const SessionFigures* longest = nullptr;
    long worst_rss = 0;
    int worst_fds = 0, worst_threads = 0;
    for (const auto& s : f.sessions) {
        if (rss_is_meaningful) {
            EXPECT_LE(s.last.rss_kb - s.first.rss_kb, soak_rss_growth_kb) << "server " << s.server;
        }
        EXPECT_LE(s.last.fds - s.first.fds, soak_fd_growth) << "server " << s.server;
        EXPECT_EQ(s.last.threads, s.first.threads) << "server " << s.server;
        worst_rss = std::max(worst_rss, s.last.rss_kb - s.first.rss_kb);
        worst_fds = std::max(worst_fds, s.last.fds - s.first.fds);
        worst_threads = std::max(worst_threads, s.last.threads - s.first.threads);
        if (longest == nullptr || s.seconds > longest->seconds)
            longest = &s;
    }
    if (longest != nullptr)
        std::printf("%s: longest session %.1f s: server rss %ld -> %ld kB, fds %d -> %d, threads %d -> %d\n", tag,
                    longest->seconds, longest->first.rss_kb, longest->last.rss_kb, longest->first.fds,
                    longest->last.fds, longest->first.threads, longest->last.threads);
    std::printf("%s: largest growth in any session: server rss %ld kB, fds %d, threads %d\n", tag, worst_rss,
                worst_fds, worst_threads);
    return f;
}

} // namespace ovx_rel
