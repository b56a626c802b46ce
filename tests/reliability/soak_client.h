// The random client of the soak runs: this process, as the application, starts and stops
// sessions of whatever chain its environment names and in between pauses, resumes, recentres and
// reads poses at random (seeded). It checks as it goes, with GoogleTest assertions, that counters
// only grow within a session, that memory, descriptors and threads of the application and of
// every server stay flat, and that nothing is left behind; it answers the figures of the run.
#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

#include "tests/reliability/chain.h"

namespace ovx_rel {

struct Usage {
    long rss_kb = 0;
    int fds = 0;
    int threads = 0;
};

Usage usage_of(pid_t pid);

struct SessionFigures {
    pid_t server = 0;
    Usage first, last;
    double seconds = 0;
};

struct SoakFigures {
    unsigned steps = 0, pauses = 0, resumes = 0, recentres = 0, restarts = 0, poses_read = 0, errors = 0;
    unsigned long frames_seen = 0;
    Usage app_start, app_end;
    std::vector<SessionFigures> sessions;
};

// Growth allowed between the first and the last measurement. Memory: the allocator and the
// C library settle their caches within the first seconds, so a leak of one pose record per
// frame (100 bytes x 125 to 200 frames a second) passes 2 MiB within three minutes, while noise
// stays far below. Descriptors and threads: none at all.
constexpr long soak_rss_growth_kb = 2048;
constexpr int soak_fd_growth = 0;

// Reads an unsigned number from the environment; fallback when unset or empty.
unsigned env_number(const char* name, unsigned fallback);

// Runs the client for `seconds` against the chain (the server is found below this process),
// `first_pose_limit` being how long a new session may take to deliver its first pose. Prints
// the figures with `tag` in front and checks the bounds.
SoakFigures run_random_client(const Chain& chain, unsigned seconds, unsigned seed, const char* tag,
                              std::chrono::milliseconds first_pose_limit);

} // namespace ovx_rel
