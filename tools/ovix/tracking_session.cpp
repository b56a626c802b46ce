#include "tools/ovix/tracking_session.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "client/ovlib.h"
#include "common/utils/utils.h"
#include "tools/ovix/driver_library.h"

namespace ovix_cli {
namespace {

volatile std::sig_atomic_t got_interrupt = 0;

extern "C" void on_interrupt(int) { got_interrupt = 1; }

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The client library starts <PREFIX>/ovx_server1 in a child that can only report its failure
// into the log: look first, so the user gets the reason here.
std::string check_server() {
    if (const char* over = std::getenv("OVIX_SERVER_PATH"); over != nullptr && *over != '\0')
        return access(over, X_OK) == 0 ? "" : std::string("OVIX_SERVER_PATH names ") + over + ", which is not a program";
    char* path = ovx_int_get_app_path("/ovx_server1");
    if (path == nullptr)
        return "the configuration has no PREFIX entry, or there is no configuration: run `ovix config init`";
    std::string p = path;
    std::free(path);
    if (access(p.c_str(), X_OK) != 0)
        return "the tracking server " + p + " is missing: check PREFIX in the Global section";
    return {};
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

int TrackingSession::state() const { return started_ ? ovx_get_tracking_state() : STOPPED; }

bool TrackingSession::start(const std::string& profile, double wait_s, std::string* error,
                            ServerOutput server_output) {
    if (std::string why = check_server(); !why.empty()) {
        *error = why;
        return false;
    }
    // The server inherits standard output when it is started.
    const int saved = server_output == ServerOutput::discard ? silence_stdout() : stdout_to_stderr();
    const int rc = ovx_init(profile.c_str());
    restore_stdout(saved);
    if (rc != 0) {
        *error = "the tracking server could not be started";
        return false;
    }
    started_ = true;
    auto end = Clock::now() + std::chrono::duration<double>(wait_s);
    pose_t pose{};
    while (!interrupted()) {
        int s = ovx_get_tracking_state();
        if (s == RUNNING)
            return true;
        if (s == ERROR || ovx_get_pose_full(&pose) != 0) {
            *error = "tracking failed to start (is the device connected and configured?)";
            stop();
            return false;
        }
        if (Clock::now() > end) {
            *error = std::string("tracking did not start within the time limit (state ") + state_name(s) + ")";
            stop();
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    *error = "interrupted";
    stop();
    return false;
}

bool TrackingSession::next_pose(pose_t* pose, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (started_ && !interrupted()) {
        pose_t p{};
        if (ovx_get_pose_full(&p) != 0) {
            failure_ = "tracking failed";
            return false;
        }
        if (ovx_get_tracking_state() == STOPPED) {
            failure_ = "tracking stopped: the tracking server ended";
            return false;
        }
        if (p.counter != 0 && (!have_counter_ || p.counter != last_counter_)) {
            have_counter_ = true;
            last_counter_ = p.counter;
            *pose = p;
            return true;
        }
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

} // namespace ovix_cli
