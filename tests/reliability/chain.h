// The whole chain as an application sees it: this test process is the application (it links
// libovix), the real ovx_server1 runs behind a small wrapper that records its exit status and
// standard error, and the server's core plays a scripted test camera.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

#include "client/ovlib.h"
#include "testing/support/temp_home.h"

namespace ovx_rel {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string build_dir();

// One private world per test: HOME with a configuration naming the test camera and a cap, a
// frame script, the wrapper around the server and the files it fills.
class Chain {
  public:
    Chain();
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    const ovx_test::TempHome& home() const { return home_; }
    // Script lines of `frames` frames of a head that moves, then rests (5 ms apart), without
    // the leading interval line.
    std::vector<std::string> scene_frames(unsigned moving, unsigned resting) const;
    // Writes the camera script (an interval line first) and points the test driver at it.
    void set_script(const std::vector<std::string>& lines) const;
    // The exit status the wrapper recorded for the last server run; -1 when none was recorded.
    int server_status() const;
    // What the server wrote to standard error.
    std::string server_stderr() const;
    // The process id of the running ovx_server1 below this process; 0 when none is found
    // within `limit`.
    pid_t find_server(std::chrono::milliseconds limit = 5000ms) const;

  private:
    ovx_test::TempHome home_;
    std::string script_;
    std::string status_file_;
    std::string stderr_file_;
};

// Polls ovx_get_tracking_state until it answers `wanted` or the limit passes.
bool wait_state(ovx_state_type wanted, std::chrono::milliseconds limit);
// Polls until a pose with a counter above `after` arrives; false on time-out.
bool wait_pose_after(uint32_t after, pose_t* pose, std::chrono::milliseconds limit);
// Runs ovx_shutdown and answers how long it took; its result goes to *rv.
std::chrono::milliseconds timed_shutdown(int* rv);

// Counts of what a process holds, read from /proc.
long vm_rss_kb(pid_t pid);
int open_fds(pid_t pid);
int thread_count(pid_t pid);
// Live (not yet collected or zombie) children of pid.
std::vector<pid_t> children_of(pid_t pid);

} // namespace ovx_rel
