// The tracking host's view of the core: one tracking thread per run, which runs the capture
// layer and feeds every frame to the pose pipeline and then to the host's callback.
#include "core/entry/ovlib_int.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/utils/utils.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"

namespace {

struct entry_state {
    std::mutex cbk_mutex;
    ovx_new_frame_callback_t new_frame_cbk = nullptr; // guarded by cbk_mutex
    void* new_frame_cbk_param = nullptr;

    std::mutex run_mutex; // serialises starting and joining the tracking thread
    std::thread cal_thread;
    std::atomic<std::thread::id> tracking_thread_id{};

    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool thread_done = true; // guarded by done_mutex

    camera_control_block ccb{}; // tracking thread only, during a run
};

// Never destroyed: a std::thread still running at exit must not end the process with
// std::terminate from a static destructor.
entry_state& state()
{
    static entry_state* s = new entry_state;
    return *s;
}

int frame_callback(camera_control_block* ccb, frame_type* frame)
{
    entry_state& s = state();
    ovx_int_update_camera_pose(ccb, frame); // the driver's lens figures are in ccb
    ovx_new_frame_callback_t cbk = nullptr;
    void* param = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.cbk_mutex);
        cbk = s.new_frame_cbk;
        param = s.new_frame_cbk_param;
    }
    if (cbk != nullptr) {
        cbk(frame, param);
    }
    return 0; // a frame never ends the run
}

void tracking_thread()
{
    entry_state& s = state();
    s.tracking_thread_id.store(std::this_thread::get_id());
    s.ccb = camera_control_block{};
    if (!ovx_int_get_device(&s.ccb)) {
        ovx_int_log_message("Couldn't get the device!\n");
    } else {
        s.ccb.diag = false;
        ovx_int_cal_run(&s.ccb, frame_callback);
    }
    // The preferences may hand over an identifier even for a device type they reject.
    std::free(s.ccb.device.device_id);
    s.ccb.device.device_id = nullptr;
    s.tracking_thread_id.store(std::thread::id{});
    {
        std::lock_guard<std::mutex> lock(s.done_mutex);
        s.thread_done = true;
    }
    s.done_cv.notify_all();
}

bool thread_done(entry_state& s)
{
    std::lock_guard<std::mutex> lock(s.done_mutex);
    return s.thread_done;
}

// The run is marked before its thread starts, so the first shutdown request normally ends it.
// Should it be lost all the same, it is posted again until the thread ends, so the host's wait
// cannot hang. Only a paused loop needs the driver's signal; a running one takes the request
// itself.
void wait_for_run_end(entry_state& s)
{
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> lock(s.done_mutex);
    while (!s.done_cv.wait_for(lock, 5ms, [&] { return s.thread_done; })) {
        lock.unlock();
        ovx_int_change_state(SHUTDOWN);
        if (ovx_int_cal_get_state() == PAUSED) {
            ovx_int_cal_shutdown();
        }
        lock.lock();
    }
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API int ovx_int_init(void)
{
    entry_state& s = state();
    std::lock_guard<std::mutex> run_lock(s.run_mutex);
    if (s.cal_thread.joinable()) {
        if (!thread_done(s)) {
            ovx_int_log_message("Tracking is already running!\n");
            return -1;
        }
        s.cal_thread.join(); // a run that ended by itself
    }
    if (!ovx_int_read_prefs(nullptr, false)) {
        ovx_int_log_message("Couldn't load preferences!\n");
        return -1;
    }
    if (!ovx_int_init_tracking()) {
        ovx_int_log_message("Couldn't initialize tracking!\n");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(s.done_mutex);
        s.thread_done = false;
    }
    // Marked before the thread exists, so a shutdown sent before the thread has loaded its
    // driver still ends this run.
    ovx_int_cal_prepare_run();
    try {
        s.cal_thread = std::thread(tracking_thread);
    } catch (const std::system_error& e) {
        ovx_int_log_message("Couldn't start the tracking thread: %s!\n", e.what());
        std::lock_guard<std::mutex> lock(s.done_mutex);
        s.thread_done = true;
        return -1;
    }
    return 0;
}

OVX_API int ovx_int_shutdown(void)
{
    entry_state& s = state();
    ovx_int_log_message("Shutting down tracking...\n");
    const int rv = ovx_int_cal_shutdown();
    if (std::this_thread::get_id() == s.tracking_thread_id.load()) {
        // From a callback: waiting here would wait for this very thread. The request is
        // stored, so the run still ends once the callback returns.
        ovx_int_log_message("ovx_int_shutdown called from the tracking thread, not waiting!\n");
        return rv;
    }
    std::lock_guard<std::mutex> run_lock(s.run_mutex);
    if (s.cal_thread.joinable()) {
        wait_for_run_end(s);
        s.cal_thread.join();
    }
    return rv;
}

OVX_API int ovx_int_suspend(void)
{
    return ovx_int_cal_suspend();
}

OVX_API int ovx_int_wakeup(void)
{
    return ovx_int_cal_wakeup();
}

OVX_API void ovx_int_recenter(void)
{
    ovx_int_recenter_tracking();
}

OVX_API void ovx_int_register_cbk(ovx_new_frame_callback_t new_frame_cbk, void* param1,
                                  ovx_status_update_callback_t status_change_cbk, void* param2)
{
    entry_state& s = state();
    {
        std::lock_guard<std::mutex> lock(s.cbk_mutex);
        s.new_frame_cbk = new_frame_cbk;
        s.new_frame_cbk_param = param1;
    }
    ovx_int_set_status_change_cbk(status_change_cbk, param2);
}

OVX_API int ovx_int_get_camera_update(pose_t* pose)
{
    return ovx_int_tracking_get_pose(pose);
}

OVX_API ovx_state_type ovx_int_get_tracking_state(void)
{
    return ovx_int_cal_get_state();
}

OVX_EXTERN_C_END
