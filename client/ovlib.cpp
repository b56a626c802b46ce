// The client API: one shared ovx_comm record per process, guarded by the lock on its file.
#include "client/ovlib.h"

#include <cstdarg>
#include <cstring>
#include <unistd.h>

#include "client/init_helper.h"
#include "client/ovx_comm.h"
#include "client/server_launch.h"
#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"

namespace {

// How long one call may wait for the server to let go of the record. The server holds the lock
// only for copying a few bytes, so a free record is had on the first or second attempt; a
// server that is stopped (a debugger, SIGSTOP, a machine swapping) while holding it must cost
// a game's frame no more than this.
constexpr long lock_wait_us = 2000;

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

ovx_comm* record() { return static_cast<ovx_comm*>(mmm.data); }

// The lock excludes the server's process; the copy is the only work done under it. Every
// access that gets the lock first hands over the commands still waiting. False when the lock
// could not be had within lock_wait_us (f did not run).
template <typename F> bool with_record(F&& f) {
    if (!ovx_int_boundedLockSemaphore(mmm.sem, lock_wait_us))
        return false;
    ovx_comm& c = *record();
    if (pending_cmd >= 0) {
        c.cmd = static_cast<uint8_t>(pending_cmd);
        pending_cmd = -1;
    }
    if (pending_recenter) {
        c.recenter = 1;
        pending_recenter = false;
    }
    f(c);
    ovx_int_unlockSemaphore(mmm.sem);
    return true;
}

// True when the waiting commands reached the record now.
bool deliver_pending() {
    return with_record([](ovx_comm&) {});
}

int write_cmd(uint8_t cmd) {
    if (!initialized)
        return -1;
    // Accepted either way: what the lock refuses now goes in at the next access.
    pending_cmd = cmd;
    deliver_pending();
    return 0;
}

bool server_lost() { return server_started && ovx_client::server_gone(); }

// One consistent copy of the record, with an impossible state read as ERROR; the last copy
// taken when the lock could not be had within lock_wait_us.
void snapshot(ovx_comm& copy) {
    if (with_record([](ovx_comm& c) { std::memcpy(&last_copy, &c, sizeof last_copy); })) {
        if (last_copy.state > ERROR)
            last_copy.state = ERROR;
    }
    copy = last_copy;
}

void forget_session() {
    pending_cmd = -1;
    pending_recenter = false;
    last_copy = ovx_comm{};
    last_copy.preparing_start = 1;
}

void release_record() {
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

} // namespace

const char* ovx_int_init_helper(const char* cust_section, bool standalone) {
    if (initialized)
        return mmm.fname;
    if (!ovx_int_mmap_file_exclusive(sizeof(ovx_comm), &mmm)) {
        ovx_int_my_perror("mmap_file: ");
        ovx_int_log_message("Couldn't mmap!\n");
        return nullptr;
    }
    forget_session();
    // Nobody else knows the new file yet, so this lock is free.
    with_record([](ovx_comm& c) { c.preparing_start = 1; });
    initialized = true;
    server_started = false;
    if (standalone) {
        switch (ovx_client::launch_server(cust_section, mmm.fname)) {
        case ovx_client::LaunchResult::started:
            server_started = true;
            break;
        case ovx_client::LaunchResult::in_failed_child:
            // Inside the forked copy of the application: tell the parent and leave at once,
            // without running the application's exit handlers or flushing its streams. Should
            // the parent hold the lock past the bound, it still learns of the failure from
            // this child's end.
            with_record([](ovx_comm& c) { c.state = ERROR; });
            _exit(1);
        case ovx_client::LaunchResult::failed:
            // Nothing serves the record: remove it rather than leave a stale file in /tmp.
            with_record([](ovx_comm& c) { c.state = ERROR; });
            release_record();
            return nullptr;
        }
    }
    write_cmd(RUN_CMD);
    return mmm.fname;
}

extern "C" {

int ovx_init(const char* cust_section) { return ovx_int_init_helper(cust_section, true) != nullptr ? 0 : -1; }

int ovx_shutdown(void) {
    if (!initialized)
        return -1;
    pending_cmd = STOP_CMD;
    // A server that keeps the lock cannot read STOP anyway; it is then asked with SIGTERM at
    // once instead of being given time to stop on its own.
    bool stop_written = deliver_pending();
    release_record();
    if (server_started) {
        ovx_client::await_server_exit(stop_written);
        ovx_client::forget_server();
        server_started = false;
    }
    return 0;
}

int ovx_suspend(void) { return write_cmd(PAUSE_CMD); }

int ovx_wakeup(void) { return write_cmd(RUN_CMD); }

void ovx_recenter(void) {
    if (!initialized)
        return;
    pending_recenter = true;
    deliver_pending();
}

int ovx_get_pose_full(pose_t* pose) {
    if (!initialized || pose == nullptr)
        return -1;
    ovx_comm copy;
    if (!served_copy(copy))
        return -1;
    *pose = copy.pose;
    return 0;
}

int ovx_get_pose(float* heading, float* pitch, float* roll, float* tx, float* ty, float* tz, uint32_t* counter) {
    if (!initialized || heading == nullptr || pitch == nullptr || roll == nullptr || tx == nullptr ||
        ty == nullptr || tz == nullptr || counter == nullptr)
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

ovx_state_type ovx_get_tracking_state(void) {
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

void ovx_log_message(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ovx_int_valog_message(format, ap);
    va_end(ap);
}

} // extern "C"
