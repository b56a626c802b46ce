#include "core/capture/cal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "core/capture/dyn_load.h"

namespace {

// The pending request and the mark "a run is under way" share one word, so that storing,
// taking and the start-of-run decisions are each a single atomic step and no request stored
// by a host thread can slip between a read and a write of the tracking thread.
constexpr std::uint32_t kRequestBits = 0xffu;
constexpr std::uint32_t kRunMarked = 0x100u;

std::atomic<std::uint32_t> request_word{RUN};
std::atomic<ovx_state_type> device_state{STOPPED};

ovx_request_t request_of(std::uint32_t word) {
    return static_cast<ovx_request_t>(word & kRequestBits);
}

// The status callback is read on the tracking thread while a host thread may replace it.
std::mutex status_cbk_mx;
ovx_status_update_callback_t status_cbk = nullptr;
void* status_cbk_param = nullptr;

// Held by a control call while it reads and calls its entry point, and by the tracking thread
// while it loads or unloads the library, so no control call can enter a library that is being
// closed. The run loop's signal functions only set a flag and wake the loop, so holding this
// lock around them cannot deadlock against the run; the frame and status callbacks are never
// called with it held.
std::mutex iface_mx;
dev_interface iface{};
void* libhandle = nullptr;
lib_fun_def_t functions[] = {
    {"ovx_int_rl_run", reinterpret_cast<void**>(&iface.device_run)},
    {"ovx_int_rl_shutdown", reinterpret_cast<void**>(&iface.device_shutdown)},
    {"ovx_int_rl_suspend", reinterpret_cast<void**>(&iface.device_suspend)},
    {"ovx_int_rl_wakeup", reinterpret_cast<void**>(&iface.device_wakeup)},
    {nullptr, nullptr},
};

// What the driver last said of why its device cannot start or run; a host thread reads it
// while the tracking thread may write it.
std::mutex reason_mx;
std::array<char, OVX_DEVICE_REASON_SIZE> device_reason{};

const char* state_desc(ovx_state_type state) {
    switch (state) {
    case INITIALIZING: return "INITIALIZING";
    case RUNNING: return "RUNNING";
    case PAUSED: return "PAUSED";
    case STOPPED: return "STOPPED";
    case ERROR: return "ERROR";
    }
    ovx_check_failed("cal", "known tracking state", __FILE__, __LINE__);
}

const char* library_of(cal_device_category_type category) {
    const char* name = ovx_int_cal_driver_library(category);
    if (name == nullptr)
        ovx_check_failed("cal", "category has a driver library", __FILE__, __LINE__);
    return name;
}

void store_request(ovx_request_t req) {
    std::uint32_t cur = request_word.load();
    std::uint32_t next = 0;
    do {
        // Within a run a pending shutdown outranks a later pause or wake-up: the host waits
        // for the tracking thread after a shutdown, and that wait must always end.
        if ((cur & kRunMarked) != 0 && request_of(cur) == SHUTDOWN && req != SHUTDOWN)
            return;
        next = (cur & kRunMarked) | static_cast<std::uint32_t>(req);
    } while (!request_word.compare_exchange_weak(cur, next));
}

// Marks a run; a shutdown left from before it is stale and must not stop it.
void mark_run(bool only_if_unmarked) {
    std::uint32_t cur = request_word.load();
    std::uint32_t next = 0;
    do {
        if (only_if_unmarked && (cur & kRunMarked) != 0)
            return;
        ovx_request_t req = request_of(cur);
        next = kRunMarked | static_cast<std::uint32_t>(req == SHUTDOWN ? RUN : req);
    } while (!request_word.compare_exchange_weak(cur, next));
}

void unmark_run() { request_word.fetch_and(~kRunMarked); }

// A pause stored before the run is kept (the loop pauses right after init), and so is a
// shutdown stored since the run was marked; anything else becomes RUN. Answers false when a
// shutdown is pending.
bool settle_start_request() {
    std::uint32_t cur = request_word.load();
    do {
        ovx_request_t req = request_of(cur);
        if (req == SHUTDOWN)
            return false;
        if (req == PAUSE)
            return true;
    } while (!request_word.compare_exchange_weak(cur, (cur & kRunMarked) | RUN));
    return true;
}

void unload_driver() {
    std::lock_guard<std::mutex> lock(iface_mx);
    ovx_int_unload_library(libhandle, functions);
    libhandle = nullptr;
}

using entry_point = int (*)(void);

int forward_control(ovx_request_t req, entry_point dev_interface::*entry, const char* missing,
                    const char* action) {
    store_request(req);
    std::lock_guard<std::mutex> lock(iface_mx);
    entry_point fn = iface.*entry;
    if (fn == nullptr) {
        ovx_int_log_message("%s", missing);
        return -1;
    }
    ovx_int_log_message("%s", action);
    return fn();
}

} // namespace

extern "C" {

void ovx_int_cal_prepare_run(void) { mark_run(false); }

void ovx_int_cal_set_reason(const char* text) {
    std::lock_guard<std::mutex> lock(reason_mx);
    std::snprintf(device_reason.data(), device_reason.size(), "%s", text != nullptr ? text : "");
}

bool ovx_int_cal_get_reason(char* text, size_t size) {
    if (text == nullptr || size == 0)
        return false;
    std::lock_guard<std::mutex> lock(reason_mx);
    std::snprintf(text, size, "%s", device_reason.data());
    return device_reason[0] != '\0';
}

const char* ovx_int_cal_driver_library(cal_device_category_type category) {
    switch (category) {
    case tir4_camera: return "libtir4";
    case webcam: return "libwc";
    case wiimote: return "libmacwii";
    case webcam_ft: return "libft";
    case webcam_ft_landmarks: return "libftlm";
    case tir: return "libtir";
    case udp_input: return "libudp";
    case mac_webcam:
    case mac_webcam_ft: return "libmacwc";
    case tir_open: break;
    }
    return nullptr;
}

int ovx_int_cal_run(camera_control_block* ccb, frame_callback_fun cbk) {
    OVX_CHECK("cal", ccb != nullptr);
    mark_run(true);
    ovx_int_cal_set_reason(""); // a reason of the run before is no reason for this one
    ovx_int_cal_set_state(INITIALIZING);

    const char* name = library_of(ccb->device.category);
    ovx_int_log_message("Loading library '%s'\n", name);
    device_run_fun run = nullptr;
    {
        std::lock_guard<std::mutex> lock(iface_mx);
        libhandle = ovx_int_load_library(name, functions);
        run = iface.device_run;
    }
    if (libhandle == nullptr) {
        unmark_run();
        return -1;
    }

    if (!settle_start_request()) {
        // The host asked for a shutdown before the device was started and is waiting for
        // this thread: end the run without touching the device.
        ovx_int_get_state_request();
        ovx_int_log_message("Shutdown requested before the run started, not running!\n");
        unload_driver();
        unmark_run();
        ovx_int_cal_set_state(STOPPED);
        return 0;
    }

    ovx_int_log_message("Running!\n");
    int result = run(ccb, cbk);
    unload_driver();
    unmark_run();
    return result;
}

int ovx_int_cal_shutdown(void) {
    return forward_control(SHUTDOWN, &dev_interface::device_shutdown,
                           "No device runs: nothing to shut down.\n", "Closing!\n");
}

int ovx_int_cal_suspend(void) {
    return forward_control(PAUSE, &dev_interface::device_suspend,
                           "No device runs: nothing to suspend.\n", "Suspending!\n");
}

int ovx_int_cal_wakeup(void) {
    return forward_control(RUN, &dev_interface::device_wakeup,
                           "No device runs: nothing to wake up.\n", "Waking!\n");
}

ovx_state_type ovx_int_cal_get_state(void) { return device_state.load(); }

void ovx_int_cal_set_state(ovx_state_type new_state) {
    ovx_int_log_message("Changing state to %s!\n", state_desc(new_state));
    device_state.store(new_state);
    ovx_status_update_callback_t cbk = nullptr;
    void* param = nullptr;
    {
        std::lock_guard<std::mutex> lock(status_cbk_mx);
        cbk = status_cbk;
        param = status_cbk_param;
    }
    if (cbk != nullptr)
        cbk(param);
}

ovx_request_t ovx_int_get_state_request(void) {
    // CONTINUE is 0: clearing the request bits takes the request in one step.
    return request_of(request_word.fetch_and(~kRequestBits));
}

void ovx_int_change_state(ovx_request_t new_req) {
    OVX_CHECK("cal", static_cast<unsigned>(new_req) <= SHUTDOWN);
    store_request(new_req);
}

void ovx_int_set_status_change_cbk(ovx_status_update_callback_t cbk, void* param) {
    std::lock_guard<std::mutex> lock(status_cbk_mx);
    status_cbk = cbk;
    status_cbk_param = param;
}

void ovx_int_frame_free(camera_control_block* ccb, frame_type* f) {
    OVX_CHECK("cal", ccb != nullptr);
    OVX_CHECK("cal", f != nullptr && f->bloblist.blobs != nullptr);
    free(f->bloblist.blobs);
    f->bloblist.blobs = nullptr;
}

void ovx_int_frame_print(frame_type f) {
    printf("-- start frame --\n");
    printf("num blobs: %d\n", static_cast<int>(f.bloblist.num_blobs));
    printf("-- start blob --\n");
    for (unsigned i = 0; i < f.bloblist.num_blobs; ++i) {
        const blob_type& b = f.bloblist.blobs[i];
        printf("x: %f\ty: %f\tscore: %d\n", static_cast<double>(b.x), static_cast<double>(b.y),
               static_cast<int>(b.score));
    }
    printf("-- end blob --\n");
    printf("-- end frame --\n");
    fflush(stdout);
}

} // extern "C"
