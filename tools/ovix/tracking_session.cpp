/*
 * Runs one tracking session over the client library by polling it for states and poses. start()
 * has to succeed before next_pose() can hand out anything, and stop() may be called repeatedly,
 * since started_ guards the shutdown. The waiting loops sleep briefly between polls and watch a
 * process-wide flag, which signals set once catch_interrupts() has run. When the server fails, its
 * reason becomes the error text and its log path goes to the reporting code.
 */
#include "tools/ovix/tracking_session.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "client/ovlib.h"
#include "common/utils/utils.h"
#include "tools/ovix/report.h"

namespace ovix_cli {
namespace {

// A type that a signal handler may write while the loops read it. Nothing here sets it back to 0,
// so one signal also ends every later wait.
volatile std::sig_atomic_t got_interrupt = 0;

extern "C" void on_interrupt(int) { got_interrupt = 1; }

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The client library finds the server the same way; looking first gives the user the reason
// here instead of a failed start.
std::string check_server() {
    char* path = ovx_int_get_server_path();
    if (path == nullptr)
        return "the tracking server ovx_server1 is neither beside this installation nor under the configuration's "
               "PREFIX: reinstall ovix, or correct PREFIX in the Global section";
    std::string p = path;
    std::free(path);
    if (access(p.c_str(), X_OK) != 0)
        return p + " is not a program the tracking could be started with";
    return {};
}

// What the server said about the failure, and where its log is; the fallback when it said
// nothing.
std::string server_reason(const std::string& otherwise) {
    std::array<char, 512> text{};
    // The log's path is stored even when the server gives no reason, so that log_file_hint() can
    // still name it.
    if (std::array<char, 512> log{}; ovx_get_log_file(log.data(), log.size()) == 0)
        remember_server_log(log.data());
    return ovx_get_reason(text.data(), text.size()) == 0 ? std::string(text.data()) : otherwise;
}

} // namespace

const char* state_name(int state) {
    switch (state) {
    case INITIALIZING: return "INITIALIZING";
    case RUNNING: return "RUNNING";
    case PAUSED: return "PAUSED";
    case STOPPED: return "STOPPED";
    case ERROR: return "ERROR";
    default: return "UNKNOWN";
    }
}

void catch_interrupts() {
    // The flags stay zero, without SA_RESTART, so a blocking system call that can be interrupted
    // returns early instead of resuming after the handler.
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool TrackingSession::interrupted() { return got_interrupt != 0; }

TrackingSession::~TrackingSession() { stop(); }

void TrackingSession::stop() {
    if (started_) {
        ovx_shutdown();
        started_ = false;
    }
}

// Without a session the answer is STOPPED and the library is not asked.
int TrackingSession::state() const { return started_ ? ovx_get_tracking_state() : STOPPED; }

bool TrackingSession::start(const std::string& profile, double wait_s, std::string* error,
                            ServerOutput server_output) {
    if (std::string why = check_server(); !why.empty()) {
        *error = why;
        return false;
    }
    // The library starts the server with its standard streams on /dev/null, whichever is asked.
    (void)server_output;
    if (ovx_init(profile.c_str()) != 0) {
        *error = "the tracking server could not be started";
        return false;
    }
    // Set only after ovx_init succeeded: from here on each failure path must call stop(), while
    // the returns above have nothing to shut down.
    started_ = true;
    auto end = Clock::now() + std::chrono::duration<double>(wait_s);
    pose_t pose{};
    while (!interrupted()) {
        int s = ovx_get_tracking_state();
        // Tested before the deadline, so tracking that came up during the last sleep still counts,
        // and a wait_s of 0 still gets one look.
        if (s == RUNNING)
            return true;
        // server_reason() runs before stop(), while the session it asks about is still open.
        if (s == ERROR || ovx_get_pose_full(&pose) != 0) {
            *error = server_reason("tracking failed to start, and the tracking server gave no reason");
            stop();
            return false;
        }
        if (Clock::now() > end) {
            *error = server_reason(std::string("tracking did not start within the time limit (state ") +
                                   state_name(s) + ")");
            stop();
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    *error = "interrupted";
    stop();
    return false;
}

// A word from the server while tracking runs (no frames from the camera, ...) is told once,
// and again only when it changes.
void TrackingSession::tell_news() {
    std::array<char, 512> text{};
    // The result is not needed: text starts zeroed, so a call that writes nothing reads as no
    // message.
    ovx_get_reason(text.data(), text.size());
    if (told_ == text.data())
        return;
    // An empty text is remembered too, though not printed, so a message that returns after a
    // silence is told again.
    told_ = text.data();
    if (!told_.empty())
        std::fprintf(stderr, "ovix: %s\n", told_.c_str());
}

// False has several causes: failure_ is set when tracking failed or stopped, while a time-out or
// an interruption leaves it as it was. *pose is written only when the answer is true.
bool TrackingSession::next_pose(pose_t* pose, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (started_ && !interrupted()) {
        pose_t p{};
        if (ovx_get_pose_full(&p) != 0) {
            failure_ = server_reason("tracking failed, and the tracking server gave no reason");
            return false;
        }
        if (ovx_get_tracking_state() == STOPPED) {
            failure_ = server_reason("tracking stopped: the tracking server ended");
            return false;
        }
        tell_news();
        // A counter of 0 is never handed out. Testing for a different counter, not a greater one,
        // also accepts one that wraps around or restarts: 0, 5, 5, 6 yields the poses 5 and 6,
        // once each.
        if (p.counter != 0 && (!have_counter_ || p.counter != last_counter_)) {
            have_counter_ = true;
            last_counter_ = p.counter;
            *pose = p;
            return true;
        }
        // Checked after the poll, so a timeout_ms of 0 makes one try and does not sleep.
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

} // namespace ovix_cli
