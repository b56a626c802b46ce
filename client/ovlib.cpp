// The client API: one shared ovx_comm record per process, guarded by the lock on its file.
#include "client/ovlib.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "client/init_helper.h"
#include "ovix/comm.h"
#include "client/server_launch.h"
#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"

namespace {

// How long one call may wait for the server to let go of the record. The server holds the lock
// only for copying a few bytes, so a free record is had on the first or second attempt; a
// server that is stopped (a debugger, SIGSTOP, a machine swapping) while holding it must cost
// a game's frame no more than this.
constexpr long lock_wait_us = 2000;

// A command the lock refused is delivered from the library's own thread, so it arrives even when
// the application makes no further call (a plug-in switched off). The thread tries this often,
// for this long; what is still refused then goes in at the next call that gets the lock.
constexpr auto delivery_retry = std::chrono::milliseconds(5);
constexpr auto delivery_limit = std::chrono::seconds(2);

// The application's calls and the delivery thread share everything below.
std::mutex client_mutex;

mmap_s mmm{};
bool initialized = false;
bool server_started = false;

// Commands the record could not take yet, because the lock stayed held. cmd is a level the
// server follows, not a queue, so only the latest command matters; recenter is a request
// flag of its own.
int pending_cmd = -1; // RUN_CMD, PAUSE_CMD or STOP_CMD; -1 when none waits
bool pending_recenter = false;

// The last consistent copy of the record. While the server holds the lock nothing new can be
// known, so the calls answer from it: the game sees the previous pose (its counter unchanged)
// instead of a failure it would take for a lost tracker. Until a copy is taken it is the record
// as created: zero pose, server still preparing.
ovx_comm last_copy{};
// The server's words, copied only when asked for and kept past the end of the session, so a
// program can still tell why tracking failed after shutting it down.
ovx_server_report last_report{};

ovx_shared_file* shared() { return static_cast<ovx_shared_file*>(mmm.data); }

bool has_pending() { return pending_cmd >= 0 || pending_recenter; }

// The lock excludes the server's process; the copy is the only work done under it. Every
// access that gets the lock first hands over the commands still waiting. False when the lock
// could not be had within limit_us (f did not run).
template <typename F> bool with_record(F&& f, long limit_us = lock_wait_us) {
    if (!ovx_int_boundedLockSemaphore(mmm.sem, limit_us))
        return false;
    ovx_comm& c = shared()->comm;
    if (pending_cmd >= 0) {
        c.cmd = static_cast<uint8_t>(pending_cmd);
        pending_cmd = -1;
    }
    if (pending_recenter) {
        c.recenter = 1;
        pending_recenter = false;
    }
    f(*shared());
    ovx_int_unlockSemaphore(mmm.sem);
    return true;
}

// Delivers what the lock refused, from a thread of the library's own, for delivery_limit.
class Courier {
  public:
    ~Courier() { stop(); } // the library is unloaded: its thread must not outlive its code

    // Caller holds client_mutex.
    void start() {
        if (running_)
            return;
        if (thread_.joinable())
            thread_.join(); // it has finished: running_ is cleared as its very last step
        running_ = true;
        stopping_ = false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            running_ = false; // delivered at the next call instead
        }
    }

    // Caller does not hold client_mutex.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(client_mutex);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(client_mutex);
        const auto give_up = std::chrono::steady_clock::now() + delivery_limit;
        while (!stopping_ && initialized && has_pending()) {
            if (with_record([](ovx_shared_file&) {}, 0))
                break;
            if (std::chrono::steady_clock::now() >= give_up) {
                ovx_int_log_message("The shared record stayed locked; commands wait for the next call!\n");
                break;
            }
            wake_.wait_for(lock, delivery_retry, [this] { return stopping_; });
        }
        running_ = false;
    }

    std::thread thread_;
    std::condition_variable wake_;
    bool running_ = false;  // guarded by client_mutex
    bool stopping_ = false; // guarded by client_mutex
};

Courier courier;

// True when the waiting commands reached the record now; otherwise the courier takes them.
bool deliver_pending() {
    if (with_record([](ovx_shared_file&) {}))
        return true;
    courier.start();
    return false;
}

int write_cmd(uint8_t cmd) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!initialized)
        return -1;
    // Accepted either way: what the lock refuses now is delivered as soon as it is free.
    pending_cmd = cmd;
    deliver_pending();
    return 0;
}

bool server_lost() { return server_started && ovx_client::server_gone(); }

// One consistent copy of the record, with an impossible state read as ERROR; the last copy
// taken when the lock could not be had within lock_wait_us.
void snapshot(ovx_comm& copy) {
    if (with_record([](ovx_shared_file& f) { std::memcpy(&last_copy, &f.comm, sizeof last_copy); })) {
        if (last_copy.state > ERROR)
            last_copy.state = ERROR;
    }
    copy = last_copy;
}

void take_report() {
    with_record([](ovx_shared_file& f) {
        std::memcpy(&last_report, &f.report, sizeof last_report);
        last_report.reason[sizeof last_report.reason - 1] = '\0';
        last_report.log_file[sizeof last_report.log_file - 1] = '\0';
    });
}

void forget_session() {
    pending_cmd = -1;
    pending_recenter = false;
    last_copy = ovx_comm{};
    last_copy.preparing_start = 1;
}

void release_record() {
    if (initialized)
        take_report();
    initialized = false;
    forget_session();
    ovx_int_unmap_file(&mmm);
}

// The pose calls' common part: a copy from a live server that is not in ERROR.
bool served_copy(ovx_comm& copy) {
    if (server_lost())
        return false;
    snapshot(copy);
    return copy.state != ERROR;
}

int copy_text(const char* text, char* out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n > 0 ? 0 : -1;
}

} // namespace

const char* ovx_int_init_helper(const char* cust_section, bool standalone) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (initialized)
        return mmm.fname;
    if (!ovx_int_mmap_file_exclusive(sizeof(ovx_shared_file), &mmm)) {
        ovx_int_my_perror("mmap_file: ");
        ovx_int_log_message("Couldn't mmap!\n");
        return nullptr;
    }
    forget_session();
    last_report = ovx_server_report{};
    // Nobody else knows the new file yet, so this lock is free.
    with_record([](ovx_shared_file& f) { f.comm.preparing_start = 1; });
    initialized = true;
    server_started = false;
    if (standalone) {
        if (!ovx_client::launch_server(cust_section, mmm.fname)) {
            // Nothing serves the record: remove it rather than leave a stale file in /tmp.
            release_record();
            return nullptr;
        }
        server_started = true;
    }
    pending_cmd = RUN_CMD;
    deliver_pending();
    return mmm.fname;
}

extern "C" {

int ovx_init(const char* cust_section) { return ovx_int_init_helper(cust_section, true) != nullptr ? 0 : -1; }

int ovx_shutdown(void) {
    bool stop_written = false;
    {
        std::lock_guard<std::mutex> lock(client_mutex);
        if (!initialized)
            return -1;
        pending_cmd = STOP_CMD;
        // A server that keeps the lock cannot read STOP anyway; it is then asked with SIGTERM
        // at once instead of being given time to stop on its own.
        stop_written = with_record([](ovx_shared_file&) {});
    }
    courier.stop();
    std::lock_guard<std::mutex> lock(client_mutex);
    release_record();
    if (server_started) {
        ovx_client::end_server(stop_written);
        server_started = false;
    }
    return 0;
}

int ovx_suspend(void) { return write_cmd(PAUSE_CMD); }

int ovx_wakeup(void) { return write_cmd(RUN_CMD); }

void ovx_recenter(void) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!initialized)
        return;
    pending_recenter = true;
    deliver_pending();
}

int ovx_get_pose_full(pose_t* pose) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!initialized || pose == nullptr)
        return -1;
    ovx_comm copy;
    if (!served_copy(copy))
        return -1;
    *pose = copy.pose;
    return 0;
}

int ovx_get_pose(float* heading, float* pitch, float* roll, float* tx, float* ty, float* tz, uint32_t* counter) {
    if (heading == nullptr || pitch == nullptr || roll == nullptr || tx == nullptr ||
        ty == nullptr || tz == nullptr || counter == nullptr)
        return -1;
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!initialized)
        return -1;
    ovx_comm copy;
    if (!served_copy(copy))
        return -1;
    *heading = copy.pose.yaw;
    *pitch = copy.pose.pitch;
    *roll = copy.pose.roll;
    *tx = copy.pose.tx;
    *ty = copy.pose.ty;
    *tz = copy.pose.tz;
    *counter = copy.pose.counter;
    return 0;
}

int ovx_is_holding(void) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!initialized)
        return -1;
    ovx_comm copy;
    if (!served_copy(copy))
        return -1;
    return copy.pose.held != 0 ? 1 : 0;
}

ovx_state_type ovx_get_tracking_state(void) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!initialized)
        return STOPPED;
    if (server_lost())
        return ERROR;
    ovx_comm copy;
    snapshot(copy);
    if (copy.state == ERROR)
        return ERROR;
    if (copy.preparing_start != 0)
        return STOPPED;
    return static_cast<ovx_state_type>(copy.state);
}

int ovx_get_reason(char* text, size_t size) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (initialized)
        take_report();
    return copy_text(last_report.reason, text, size);
}

int ovx_get_log_file(char* path, size_t size) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (initialized)
        take_report();
    return copy_text(last_report.log_file, path, size);
}

void ovx_log_message(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ovx_int_valog_message(format, ap);
    va_end(ap);
}

} // extern "C"
