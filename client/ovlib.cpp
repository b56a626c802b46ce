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

mmap_s mmm{};
bool initialized = false;
bool server_started = false;

ovx_comm* record() { return static_cast<ovx_comm*>(mmm.data); }

// The lock excludes the server's process; the copy is the only work done under it.
template <typename F> void with_record(F&& f) {
    ovx_int_lockSemaphore(mmm.sem);
    f(*record());
    ovx_int_unlockSemaphore(mmm.sem);
}

int write_cmd(uint8_t cmd) {
    if (!initialized)
        return -1;
    with_record([cmd](ovx_comm& c) { c.cmd = cmd; });
    return 0;
}

bool server_lost() { return server_started && ovx_client::server_gone(); }

// One consistent copy of the record, with a dead server or an impossible state read as ERROR.
ovx_comm snapshot() {
    ovx_comm copy;
    with_record([&copy](ovx_comm& c) { std::memcpy(&copy, &c, sizeof copy); });
    if (copy.state > ERROR || server_lost())
        copy.state = ERROR;
    return copy;
}

void release_record() {
    initialized = false;
    ovx_int_unmap_file(&mmm);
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
            // without running the application's exit handlers or flushing its streams.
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
    write_cmd(STOP_CMD);
    release_record();
    if (server_started) {
        ovx_client::await_server_exit();
        ovx_client::forget_server();
        server_started = false;
    }
    return 0;
}

int ovx_suspend(void) { return write_cmd(PAUSE_CMD); }

int ovx_wakeup(void) { return write_cmd(RUN_CMD); }

void ovx_recenter(void) {
    if (initialized)
        with_record([](ovx_comm& c) { c.recenter = 1; });
}

int ovx_get_pose_full(pose_t* pose) {
    if (!initialized || pose == nullptr)
        return -1;
    ovx_comm copy = snapshot();
    if (copy.state == ERROR)
        return -1;
    *pose = copy.pose;
    return 0;
}

int ovx_get_pose(float* heading, float* pitch, float* roll, float* tx, float* ty, float* tz, uint32_t* counter) {
    if (!initialized || heading == nullptr || pitch == nullptr || roll == nullptr || tx == nullptr ||
        ty == nullptr || tz == nullptr || counter == nullptr)
        return -1;
    ovx_comm copy = snapshot();
    if (copy.state == ERROR)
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
    ovx_comm copy = snapshot();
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
