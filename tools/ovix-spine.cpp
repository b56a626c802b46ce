// ovix-spine: runs the capture spine (capture layer, driver run loop, test driver) on a built-in
// script, pauses and resumes once, shuts down, and prints the states and frames it sees. There
// is no pose yet: this stands in for the tracking chain until that exists.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "common/utils/utils.h"
#include "core/capture/cal.h"
#include "ovix/version.h"

namespace {

using namespace std::chrono_literals;

// The limit for one wait, not for the whole run; each wait_state or wait_frames call starts it
// afresh.
constexpr auto kStepTimeout = 5s;

// Each frame line gives the image size and then x, y and score for each blob. There are only four
// frame lines, so a wait for five frames also needs the script to start over at "repeat".
const char* const kScript =
    "# ovix-spine: three blobs drifting right, with a gap now and then\n"
    "interval 20000\n"
    "frame 640 480 -40 -20 30 40 -20 28 0 35 25\n"
    "frame 640 480 -38 -20 30 42 -20 28 2 35 25\n"
    "noframe\n"
    "frame 640 480 -36 -20 31 44 -20 28 4 35 25\n"
    "frame 640 480 -34 -21 31 46 -21 29 6 34 25\n"
    "repeat\n";

// Guards last_state and frames_seen, which the callbacks write and the main thread waits on.
// Whoever changes either one must hold mx and then notify changed, or a waiter may sleep until its
// timeout.
std::mutex mx;
std::condition_variable changed;
ovx_state_type last_state = STOPPED;
unsigned frames_seen = 0;

const char* state_name(ovx_state_type s) {
    switch (s) {
    case INITIALIZING: return "INITIALIZING";
    case RUNNING: return "RUNNING";
    case PAUSED: return "PAUSED";
    case STOPPED: return "STOPPED";
    case ERROR: return "ERROR";
    }
    return "?";
}

// The callback is not told the new state, so it asks the capture layer. It does so before taking
// mx, so the lock is never held during a call into that layer.
void on_status(void*) {
    ovx_state_type s = ovx_int_cal_get_state();
    std::lock_guard<std::mutex> lock(mx);
    last_state = s;
    std::printf("state: %s\n", state_name(s));
    std::fflush(stdout);
    changed.notify_all();
}

// Reads the frame and its blobs only during the call and keeps nothing but the count.
int on_frame(camera_control_block*, frame_type* f) {
    std::lock_guard<std::mutex> lock(mx);
    ++frames_seen;
    std::printf("frame %u: %ux%u, %u blob(s):", f->counter, f->width, f->height, f->bloblist.num_blobs);
    for (unsigned i = 0; i < f->bloblist.num_blobs; ++i) {
        const blob_type& b = f->bloblist.blobs[i];
        std::printf(" (%.1f, %.1f, %u)", static_cast<double>(b.x), static_cast<double>(b.y), b.score);
    }
    std::printf("\n");
    std::fflush(stdout);
    changed.notify_all();
    return 0;
}

// The predicate runs with mx held and is tested before the first sleep, so a change that came
// before the call is not missed. It must not lock mx itself.
template <typename Pred>
bool wait_for(Pred pred, const char* what) {
    std::unique_lock<std::mutex> lock(mx);
    if (changed.wait_for(lock, kStepTimeout, pred))
        return true;
    std::fprintf(stderr, "ovix-spine: timed out waiting for %s\n", what);
    return false;
}

bool wait_state(ovx_state_type s) {
    return wait_for([s] { return last_state == s; }, state_name(s));
}

// Here n is a total since the program started, not a number of new frames; a caller wanting new
// ones adds to an earlier count.
bool wait_frames(unsigned n) {
    return wait_for([n] { return frames_seen >= n; }, "frames");
}

unsigned frames_now() {
    std::lock_guard<std::mutex> lock(mx);
    return frames_seen;
}

// Follows the link to the running program and goes up two levels: /opt/x/bin/ovix-spine gives
// /opt/x/lib/testdriver. The answer is empty if the link can't be read.
std::string default_driver_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (exe.parent_path().parent_path() / "lib" / "testdriver").string();
}

void usage() {
    std::printf("usage: ovix-spine [--driver-dir DIR]\n"
                "Runs the capture spine on the test driver library DIR/libwc.so.0\n"
                "(default: ../lib/testdriver next to this program).\n");
}

// The run itself: pause and resume once, then shut down; false on the first thing that goes wrong.
bool exercise_run() {
    if (!wait_state(RUNNING) || !wait_frames(5))
        return false;
    std::printf("-- suspending\n");
    if (ovx_int_cal_suspend() != 0 || !wait_state(PAUSED))
        return false;
    // Counted only after PAUSED was reported, so frames delivered on the way into the pause don't
    // look like a failure. The sleep spans several script intervals, long enough for a run that
    // did not pause to show itself.
    unsigned before = frames_now();
    std::this_thread::sleep_for(200ms);
    if (frames_now() != before) {
        std::fprintf(stderr, "ovix-spine: frames arrived while paused\n");
        return false;
    }
    std::printf("-- no frames while paused; waking\n");
    // With 7 frames counted at the pause, this waits for a total of 12, which proves that frames
    // flow again.
    if (ovx_int_cal_wakeup() != 0 || !wait_state(RUNNING) || !wait_frames(before + 5))
        return false;
    std::printf("-- shutting down\n");
    return ovx_int_cal_shutdown() == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string driver_dir;
    for (int i = 1; i < argc; ++i) {
        // A --driver-dir without a value after it fails this test and ends in the usage text with
        // status 2.
        if (std::strcmp(argv[i], "--driver-dir") == 0 && i + 1 < argc) {
            driver_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ovix-spine %s\n", OVIX_VERSION);
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    if (driver_dir.empty())
        driver_dir = default_driver_dir();
    if (!std::filesystem::exists(std::filesystem::path(driver_dir) / "libwc.so.0")) {
        std::fprintf(stderr, "ovix-spine: no test driver library libwc.so.0 in '%s'\n", driver_dir.c_str());
        return 1;
    }

    // A writable array, because mkstemp replaces the X characters in place; the resulting name is
    // needed later for the environment and for unlink.
    char script_path[] = "/tmp/ovix-spine-XXXXXX";
    int fd = mkstemp(script_path);
    if (fd < 0) {
        std::perror("ovix-spine: can't create the script file");
        return 1;
    }
    const std::size_t len = std::strlen(kScript);
    // A short write counts as a failure too, since a truncated script would play something else.
    bool written = write(fd, kScript, len) == static_cast<ssize_t>(len);
    close(fd);
    if (!written) {
        std::fprintf(stderr, "ovix-spine: can't write the script file\n");
        unlink(script_path);
        return 1;
    }
    // Both variables are set before the tracking thread starts, as changing the environment while
    // another thread reads it is a data race.
    setenv("OVIX_TESTDRV_SCRIPT", script_path, 1);
    setenv("OVIX_LIB_DIR", (driver_dir + "/").c_str(), 1);

    std::printf("ovix-spine %s: capture spine only (capture layer, driver run loop, test driver);\n"
                "no pose is computed yet.\n", OVIX_VERSION);
    // Registered before the run begins, so that its first state changes reach last_state.
    ovx_int_set_status_change_cbk(on_status, nullptr);

    camera_control_block ccb{};
    ccb.device.category = webcam;
    int run_result = -1;
    ovx_int_cal_prepare_run();
    // The thread uses ccb and run_result by reference, so both must outlive it. run_result is read
    // only after the join, which orders the thread's write before that read.
    std::thread tracking([&] { run_result = ovx_int_cal_run(&ccb, on_frame); });

    bool ok = exercise_run();
    if (!ok)
        ovx_int_cal_shutdown();  // ends the run whatever state it is in, so the join returns
    tracking.join();
    // The script is removed only after the join, when the run can no longer need it.
    unlink(script_path);
    ovx_int_set_status_change_cbk(nullptr, nullptr);

    // Success takes all three: the steps passed, the run returned 0 and the layer ended in
    // STOPPED. The initial -1 in run_result counts as a failure.
    ok = ok && run_result == 0 && ovx_int_cal_get_state() == STOPPED;
    std::printf("%s: %u frames, run result %d, final state %s\n", ok ? "done" : "FAILED", frames_now(),
                run_result, state_name(ovx_int_cal_get_state()));
    if (const char* log = ovx_int_get_logfile_name())
        std::printf("the capture layer's messages are in %s\n", log);
    return ok ? 0 : 1;
}
