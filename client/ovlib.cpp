// The client API: one shared ovx_comm record per process, guarded by the lock on its file.
#include "client/ovlib.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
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
// The process that started the session. Only it may steer or end it: a child made by fork()
// shares the mapping and could otherwise stop its parent's server.
pid_t owner = 0;
// The server's unexpected end has been put into words in the report (once per session).
bool end_reported = false;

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

bool session_here();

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

    // In the child of a fork: the thread is the parent's and does not exist here. Its handle
    // and condition variable are left behind unused (joining or destroying them would wait for
    // a thread that never comes) and replaced by fresh ones.
    void forget_after_fork() {
        new (&thread_) std::thread();
        new (&wake_) std::condition_variable();
        running_ = false;
        stopping_ = false;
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
    if (!session_here())
        return -1;
    // Accepted either way: what the lock refuses now is delivered as soon as it is free.
    pending_cmd = cmd;
    deliver_pending();
    return 0;
}

// Puts into the report why the session ended when the server ended unasked: a server that failed
// and said why keeps its words, otherwise the application reads how it ended and where its log is.
void report_server_end() {
    end_reported = true;
    const std::string how = ovx_client::how_server_ended();
    with_record([&](ovx_shared_file& f) {
        ovx_server_report& r = f.report;
        r.reason[sizeof r.reason - 1] = '\0';
        r.log_file[sizeof r.log_file - 1] = '\0';
        if (f.comm.state == ERROR && r.reason[0] != '\0')
            return;
        std::string text = "the tracking server " + how + " unexpectedly: start tracking again";
        text += r.log_file[0] != '\0' ? std::string("; its log is ") + r.log_file : std::string("; it left no log");
        if (r.reason[0] != '\0')
            text += std::string(" (it had said: ") + r.reason + ")";
        std::snprintf(r.reason, sizeof r.reason, "%s", text.c_str());
    });
    ovx_int_log_message("The tracking server %s unasked; the application is told so.\n", how.c_str());
}

bool server_lost() {
    if (!server_started || !ovx_client::server_gone())
        return false;
    if (!end_reported)
        report_server_end();
    return true;
}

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

// A session this process inherited from the one that started it: dropped without a word to the
// server, without removing the file (the parent's server may not have opened it yet) and without
// touching the parent's lock (record locks are not inherited). The child has no session then.
void disown_session() {
    if (!initialized)
        return;
    if (mmm.sem != nullptr)
        ovx_int_closeSemaphore(mmm.sem);
    if (mmm.data != nullptr)
        munmap(mmm.data, mmm.size);
    std::free(mmm.fname);
    mmm = mmap_s{};
    initialized = false;
    server_started = false;
    forget_session();
    last_report = ovx_server_report{};
    ovx_client::disown_server();
}

// Every call first makes sure a session it sees is this process's own: a child made without
// fork() (a raw clone) runs no fork handler.
bool session_here() {
    if (initialized && owner != getpid())
        disown_session();
    return initialized;
}

void lock_for_fork() { client_mutex.lock(); }
void unlock_in_parent() { client_mutex.unlock(); }
void reset_in_child() {
    courier.forget_after_fork();
    disown_session();
    client_mutex.unlock();
}

// Registered at the first start, after the logger's own handlers (registered when the library
// is loaded): handlers registered later run first before a fork, so client_mutex is taken before
// the logger's lock, in the order the library always takes them. glibc removes the handlers when
// the library is unloaded.
void install_fork_handlers() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(lock_for_fork, unlock_in_parent, reset_in_child); });
}

// Failure of the application's side, said in the report when the server never had a chance to.
void report_start_failure(int err) {
    std::string text;
    if (err == EMFILE || err == ENFILE) {
        struct rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &lim);
        text = err == ENFILE ? "the system has no file descriptor left to start tracking: close some programs"
                             : "this program has no file descriptor left to start tracking (it may have " +
                                   std::to_string(static_cast<unsigned long long>(lim.rlim_cur)) +
                                   " open at once): raise its limit (ulimit -n) or let it close some files";
    } else {
        text = "the tracking server could not be started";
        if (const char* log = ovx_int_get_logfile_name(); log != nullptr)
            text += std::string(": see the log ") + log;
    }
    std::snprintf(last_report.reason, sizeof last_report.reason, "%s", text.c_str());
    if (const char* log = ovx_int_get_logfile_name(); log != nullptr)
        std::snprintf(last_report.log_file, sizeof last_report.log_file, "%s", log);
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

// True when the session can serve no more poses: its server ended, or it reports ERROR.
bool session_failed() {
    if (server_lost())
        return true;
    ovx_comm copy;
    snapshot(copy);
    return copy.state == ERROR;
}

// ovx_shutdown's work; the caller holds no lock.
int end_session() {
    bool stop_written = false;
    {
        std::lock_guard<std::mutex> lock(client_mutex);
        if (!session_here())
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

} // namespace

const char* ovx_int_init_helper(const char* cust_section, bool standalone) {
    install_fork_handlers();
    {
        std::lock_guard<std::mutex> lock(client_mutex);
        if (session_here() && !session_failed())
            return mmm.fname; // tracking goes on as it was started
    }
    // A failed session is ended first, so this start recovers instead of answering the old
    // ERROR; the failed session's reason makes way for the new one's.
    end_session();
    std::lock_guard<std::mutex> lock(client_mutex);
    if (initialized)
        return mmm.fname; // another thread started meanwhile
    forget_session();
    last_report = ovx_server_report{};
    if (!ovx_int_mmap_file_exclusive(sizeof(ovx_shared_file), &mmm)) {
        const int err = errno;
        ovx_int_my_perror("mmap_file: ");
        ovx_int_log_message("Couldn't mmap!\n");
        report_start_failure(err);
        return nullptr;
    }
    // Nobody else knows the new file yet, so this lock is free.
    with_record([](ovx_shared_file& f) { f.comm.preparing_start = 1; });
    initialized = true;
    owner = getpid();
    server_started = false;
    end_reported = false;
    if (standalone) {
        if (!ovx_client::launch_server(cust_section, mmm.fname)) {
            const int err = errno;
            // Nothing serves the record: remove it rather than leave a stale file in /tmp.
            release_record();
            report_start_failure(err);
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

int ovx_shutdown(void) { return end_session(); }

int ovx_suspend(void) { return write_cmd(PAUSE_CMD); }

int ovx_wakeup(void) { return write_cmd(RUN_CMD); }

void ovx_recenter(void) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!session_here())
        return;
    pending_recenter = true;
    deliver_pending();
}

int ovx_get_pose_full(pose_t* pose) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!session_here() || pose == nullptr)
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
    if (!session_here())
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
    if (!session_here())
        return -1;
    ovx_comm copy;
    if (!served_copy(copy))
        return -1;
    return copy.pose.held != 0 ? 1 : 0;
}

ovx_state_type ovx_get_tracking_state(void) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (!session_here())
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
    if (session_here())
        take_report();
    return copy_text(last_report.reason, text, size);
}

int ovx_get_log_file(char* path, size_t size) {
    std::lock_guard<std::mutex> lock(client_mutex);
    if (session_here())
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
