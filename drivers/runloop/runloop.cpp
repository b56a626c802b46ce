#include "drivers/runloop/runloop.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/utils/check.h"
#include "common/utils/utils.h"

namespace {

constexpr unsigned kFrameBlobs = 3;

// change_flag makes the paused wait immune to lost and spurious wake-ups: the loop waits only
// while it is false and clears it itself. While running the loop ignores it, so a request taken
// then leaves it set, and the next pause costs one harmless extra pass.
std::mutex state_mx;
std::condition_variable state_cv;
bool change_flag = false;

// Shared by the whole process, so two runs must not overlap.
frame_type frame{};
bool frame_acquired = false;

int post_change() {
    {
        std::lock_guard<std::mutex> lock(state_mx);
        // Set under the lock: otherwise the change could fall between the waiter's test of the
        // flag and its sleep, and the notification would be missed.
        change_flag = true;
    }
    state_cv.notify_all();
    return 0;
}

ovx_request_t take_request() {
    std::lock_guard<std::mutex> lock(state_mx);
    return ovx_int_get_state_request();
}

ovx_request_t wait_for_request() {
    std::unique_lock<std::mutex> lock(state_mx);
    state_cv.wait(lock, [] { return change_flag; });
    // Read and cleared under one lock hold, so a post arriving later sets the flag again and is
    // not lost.
    ovx_request_t req = ovx_int_get_state_request();
    change_flag = false;
    return req;
}

enum class Pass { next, close };

Pass running_pass(camera_control_block* ccb, frame_callback_fun cbk, unsigned& counter) {
    switch (take_request()) {
    case PAUSE:
        ovx_int_cal_set_state(PAUSED);
        ovx_int_tracker_pause();
        return Pass::next;
    case SHUTDOWN:
        return Pass::close;
    case CONTINUE:
    case RUN:
        break;
    }
    frame_acquired = false;
    // A device that reports nothing of a face is trusted, as every device was before.
    frame.face.reported = 0;
    frame.face.confidence = 1.0f;
    frame.face.box_w = 0.0f;
    frame.face.num_points = 0;
    frame.time = 0.0;
    frame.pose.reported = 0;
    int rv = ovx_int_tracker_get_frame(ccb, &frame, &frame_acquired);
    if (rv == -1) {
        ovx_int_log_message("Error getting frame! (rv = %d)\n", rv);
        ovx_int_cal_set_state(ERROR);
        return Pass::close;
    }
    if (!frame_acquired)
        return Pass::next;
    frame.counter = ++counter;
    rv = cbk(ccb, &frame);
    if (rv < 0) {
        ovx_int_log_message("Error processing frame! (rv = %d)\n", rv);
        ovx_int_cal_set_state(ERROR);
        return Pass::close;
    }
    return Pass::next;
}

Pass paused_pass() {
    switch (wait_for_request()) {
    case RUN:
        ovx_int_tracker_resume();
        ovx_int_cal_set_state(RUNNING);
        return Pass::next;
    // The tracker is resumed first, so it is not closed while paused.
    case SHUTDOWN:
        ovx_int_tracker_resume();
        return Pass::close;
    case CONTINUE:
    case PAUSE:
        break;
    }
    return Pass::next;
}

} // namespace

extern "C" {

int ovx_int_rl_run(camera_control_block* ccb, frame_callback_fun cbk) {
    OVX_CHECK("runloop", ccb != nullptr && cbk != nullptr);
    ovx_int_cal_set_state(INITIALIZING);
    if (ovx_int_tracker_init(ccb) != 0) {
        ovx_int_log_message("Problem initializing tracker!\n");
        ovx_int_cal_set_state(ERROR);
        return -1;
    }

    // One blob array per run, reused for every frame.
    frame.bloblist.blobs = static_cast<blob_type*>(ovx_int_my_malloc(kFrameBlobs * sizeof(blob_type)));
    std::memset(frame.bloblist.blobs, 0, kFrameBlobs * sizeof(blob_type));
    frame.bloblist.num_blobs = kFrameBlobs;
    frame.bitmap = nullptr; // a picture only once a frame callback asks for one (runloop.h)
    ovx_int_cal_set_state(RUNNING);

    unsigned counter = 0;
    Pass pass = Pass::next;
    while (pass == Pass::next) {
        switch (ovx_int_cal_get_state()) {
        case RUNNING:
            pass = running_pass(ccb, cbk, counter);
            break;
        case PAUSED:
            pass = paused_pass();
            break;
        default:
            // Only the loop changes the state while it runs.
            ovx_check_failed("runloop", "state is RUNNING or PAUSED", __FILE__, __LINE__);
        }
    }

    ovx_int_tracker_close();
    ovx_int_frame_free(ccb, &frame);
    frame.bitmap = nullptr; // the host's buffer is not the next run's
    ovx_int_cal_set_state(STOPPED);
    return 0;
}

int ovx_int_rl_shutdown(void) { return post_change(); }
int ovx_int_rl_suspend(void) { return post_change(); }
int ovx_int_rl_wakeup(void) { return post_change(); }

} // extern "C"
