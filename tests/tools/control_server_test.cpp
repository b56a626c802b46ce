// `ovix recenter|pause|resume` against a real tracking server, started by `ovix track` as an
// application would start it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"
#include "tests/tools/tracking_scene.h"

namespace {

using namespace ovx_tools_test;
using Clock = std::chrono::steady_clock;

// `ovix track` in the background, its pose lines read as they come.
class Tracker {
  public:
    // The child's standard output becomes the pipe that poses_within() reads. If pipe2 fails, pid_
    // and from_ stay at -1 and the destructor has nothing to end or close.
    explicit Tracker(const std::map<std::string, std::optional<std::string>>& env) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            for (const auto& [k, v] : env)
                v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
            // A process group of its own lets the destructor signal -pid_, which reaches the
            // processes `ovix track` starts and leaves in that group, but not the test.
            setpgid(0, 0);
            std::string ovix = build_program("ovix");
            // The fixed waits of the test add up to 7.6 seconds, so 30 leaves room for the
            // commands run between them.
            execl(ovix.c_str(), ovix.c_str(), "track", "--profile", "Straight", "--format", "csv", "--seconds",
                  "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        from_ = out[0];
        // Non-blocking, so that the inner read loop of poses_within() ends with -1 on an empty
        // pipe instead of hanging past the deadline.
        fcntl(from_, F_SETFL, O_NONBLOCK);
    }
    ~Tracker() {
        if (pid_ > 0) {
            // SIGINT lets the group end by itself; only after it has had up to 10 seconds does
            // SIGKILL follow.
            kill(-pid_, SIGINT);
            int status;
            auto end = Clock::now() + std::chrono::seconds(10);
            while (waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < end)
                usleep(2000);
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, WNOHANG);
        }
        if (from_ >= 0)
            close(from_);
    }
    // Pose lines that arrived within ms milliseconds.
    std::vector<std::string> poses_within(int ms) {
        std::vector<std::string> got;
        // The whole time is used even when poses come early, so an empty result means that no pose
        // line was completed during all of it.
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            pollfd p{from_, POLLIN, 0};
            poll(&p, 1, 10);
            char buf[4096];
            ssize_t n;
            while ((n = read(from_, buf, sizeof buf)) > 0)
                partial_.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = partial_.find('\n')) != std::string::npos) {
                // Only complete lines are taken; a tail without its newline stays in partial_ for
                // the next call. Lines in a state other than RUNNING are dropped.
                std::string line = partial_.substr(0, nl);
                partial_.erase(0, nl + 1);
                if (line.find(",RUNNING,") != std::string::npos)
                    got.push_back(line);
            }
        }
        return got;
    }

  private:
    pid_t pid_ = -1;
    int from_ = -1;
    std::string partial_;
};

// raw_pitch, raw_yaw, raw_roll of a csv pose line.
std::array<double, 3> raw_angles(const std::string& line) {
    // All 11 conversions must succeed: the counter, the state and nine numbers, of which the last
    // three are the raw angles. Otherwise the result stays NAN, and EXPECT_NEAR fails on that.
    unsigned c;
    char state[16];
    double v[9];
    std::array<double, 3> a{NAN, NAN, NAN};
    if (std::sscanf(line.c_str(), "%u,%15[A-Z],%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &c, state, &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) == 11)
        a = {v[6], v[7], v[8]};
    return a;
}

TEST(ControlServer, PauseResumeAndRecenterReachTheTrackingOfAnApplication) {
    ovx_test::TempHome home;
    Tracker tracker(write_still_scene(home));
    auto first = tracker.poses_within(3000);
    ASSERT_GE(first.size(), 5u) << "tracking runs";
    EXPECT_NEAR(raw_angles(first.back())[1], still_yaw, 0.05);

    auto r = run_ovix({{"pause"}});
    ASSERT_EQ(r.status, 0) << r.err;
    tracker.poses_within(300); // poses already on their way
    EXPECT_TRUE(tracker.poses_within(500).empty()) << "no poses while paused";

    ASSERT_EQ(run_ovix({{"resume"}}).status, 0);
    EXPECT_FALSE(tracker.poses_within(3000).empty()) << "poses again after resuming";

    ASSERT_EQ(run_ovix({{"recenter"}}).status, 0);
    tracker.poses_within(300);
    auto after = tracker.poses_within(500);
    ASSERT_FALSE(after.empty());
    for (double a : raw_angles(after.back()))
        EXPECT_NEAR(a, 0.0, 0.05) << "the still head is the new centre: " << after.back();
}

} // namespace
