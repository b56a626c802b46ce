// The client API answered from a script, with the real library's rules for when calls fail.
#include "testing/xplane_host/fake_libovix/fake_libovix.h"

#include <cstring>
#include <string>

#include "core/capture/cal.h"
#include "ovix/pose.h"

// Client calls answer from the variables below, which the fake_ovix_ setters script and which last
// as long as the loaded library, so tests sharing it need fake_ovix_reset between them. A
// successful ovx_init opens the gate for suspend, wakeup, shutdown and pose reads; ovx_shutdown
// closes it but keeps the script for the next init.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

bool initialized = false;
int state_after_init = RUNNING;
int init_result = 0;
bool pose_fails = false;
pose_t pose{};
std::string journal;
int pose_reads = 0;

void note(const std::string& call) {
    if (!journal.empty())
        journal += ' ';
    journal += call;
}

} // namespace

FAKE_API void fake_ovix_reset(void) {
    initialized = false;
    state_after_init = RUNNING;
    init_result = 0;
    pose_fails = false;
    pose = pose_t{};
    journal.clear();
    pose_reads = 0;
}

FAKE_API void fake_ovix_set_state(int s) { state_after_init = s; }
FAKE_API void fake_ovix_set_init_result(int result) { init_result = result; }

FAKE_API void fake_ovix_set_pose(float heading, float pitch, float roll, float tx, float ty, float tz) {
    pose.yaw = heading;
    pose.pitch = pitch;
    pose.roll = roll;
    pose.tx = tx;
    pose.ty = ty;
    pose.tz = tz;
    // Counts up even when the values are unchanged, so a repeated pose still looks new to a reader
    // comparing counters.
    ++pose.counter;
}

FAKE_API void fake_ovix_set_pose_fails(int fails) { pose_fails = fails != 0; }
// The pointer leads into the journal's own buffer; copy the text before another journalled call, a
// clear or a reset.
FAKE_API const char* fake_ovix_journal(void) { return journal.c_str(); }
FAKE_API void fake_ovix_clear_journal(void) { journal.clear(); }
FAKE_API int fake_ovix_pose_reads(void) { return pose_reads; }

FAKE_API int ovx_init(const char* cust_section) {
    note(std::string("init(") + (cust_section != nullptr ? cust_section : "null") + ")");
    // A scripted failure leaves the flag alone, so an earlier successful init stays in force.
    if (init_result == 0)
        initialized = true;
    return init_result;
}

FAKE_API int ovx_shutdown(void) {
    // Noted before the check, so refused calls appear in the journal too.
    note("shutdown");
    if (!initialized)
        return -1;
    initialized = false;
    return 0;
}

FAKE_API int ovx_suspend(void) {
    note("suspend");
    return initialized ? 0 : -1;
}

FAKE_API int ovx_wakeup(void) {
    note("wakeup");
    return initialized ? 0 : -1;
}

FAKE_API void ovx_recenter(void) { note("recenter"); }

FAKE_API int ovx_get_pose(float* heading, float* pitch, float* roll, float* tx, float* ty, float* tz,
                          uint32_t* counter) {
    ++pose_reads;
    // Of the scripted states only ERROR blocks poses; after init, even STOPPED still delivers one.
    // The read is already counted by then.
    if (!initialized || pose_fails || state_after_init == ERROR)
        return -1;
    *heading = pose.yaw;
    *pitch = pose.pitch;
    *roll = pose.roll;
    *tx = pose.tx;
    *ty = pose.ty;
    *tz = pose.tz;
    *counter = pose.counter;
    return 0;
}

#ifndef FAKE_OVIX_WITHOUT_POSE_FULL
FAKE_API int ovx_get_pose_full(pose_t* out) {
    ++pose_reads;
    if (!initialized || pose_fails || state_after_init == ERROR)
        return -1;
    std::memcpy(out, &pose, sizeof pose);
    return 0;
}
#endif

FAKE_API ovx_state_type ovx_get_tracking_state(void) {
    return initialized ? static_cast<ovx_state_type>(state_after_init) : STOPPED;
}
