// The driver side of libtir: loads the USB transport by name, opens the camera, keeps the
// camera's threshold in step with the preference, and reads one frame per call.
#include "drivers/tir/tir_driver.h"

#include <cstdio>
#include <cstdlib>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "core/blobs/image.h"
#include "core/capture/dyn_load.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/tir_driver_prefs.h"
#include "drivers/runloop/runloop.h"
#include "drivers/tir/tir_hw.h"
#include "drivers/tir/tir_img.h"
#include "drivers/tir/tir_optics.h"
#include "drivers/tir/tir_transport.h"

namespace {

// Connects the run loop to the camera. Init loads the transport library, which fills the pointers
// listed here up to the null entry, opens the camera and copies its size into the control block;
// each frame call then sends a changed threshold and reads the blobs. Close unloads the transport
// last, since closing the camera still uses it. libhandle and last_threshold are the state kept
// between calls, for one camera at a time. The probe loads and unloads the same transport, so it
// must not run while a camera is open.
lib_fun_def_t functions[] = {
    {"ovx_int_init_usb", reinterpret_cast<void**>(&ovx_int_init_usb)},
    {"ovx_int_find_tir", reinterpret_cast<void**>(&ovx_int_find_tir)},
    {"ovx_int_prepare_device", reinterpret_cast<void**>(&ovx_int_prepare_device)},
    {"ovx_int_send_data", reinterpret_cast<void**>(&ovx_int_send_data)},
    {"ovx_int_receive_data", reinterpret_cast<void**>(&ovx_int_receive_data)},
    {"ovx_int_finish_usb", reinterpret_cast<void**>(&ovx_int_finish_usb)},
    {nullptr, nullptr},
};

void* libhandle = nullptr;
// The threshold last sent to the camera, -1 for none. With a preference of 140 the first frame
// sends 140, and later frames send nothing until the preference changes.
int last_threshold = -1;

bool replay_requested() { return ovx_int_get_dbg_flag('f') == DBG_ON; }

// Both libraries have to provide the functions in the table above, so the rest of the driver works
// the same with either.
const char* transport_name() { return replay_requested() ? "libfakeusb" : "libovusb1"; }

// Does nothing when no library is loaded. Clearing the handle makes a repeated call harmless,
// which load_transport relies on.
void unload_transport() {
    if (libhandle != nullptr)
        ovx_int_unload_library(libhandle, functions);
    libhandle = nullptr;
}

// A failed initialisation leaves the transport loaded; loading it again on the next attempt
// would leak one reference each time, so whatever is loaded goes first.
bool load_transport(const char* name) {
    unload_transport();
    libhandle = ovx_int_load_library(name, functions);
    return libhandle != nullptr;
}

// NOT_TIR is included, so when no camera is found the probe reports the firmware as present and
// searches for no file.
bool needs_no_firmware(int device) {
    return device == NOT_TIR || device == TIR2 || device == TIR3 || device == SMARTNAV3;
}

} // namespace

extern "C" {

int ovx_int_tracker_init(camera_control_block* ccb) {
    OVX_CHECK("tir_driver", ccb != nullptr);
    OVX_CHECK("tir_driver", ccb->device.category == tir || ccb->device.category == tir_open);
    ovx_int_log_message("Initializing the tracker.\n");
    // A newly opened camera may hold another threshold than the last session sent, so the first
    // frame must send it even if the preference is unchanged.
    last_threshold = -1;
    const char* name = transport_name();
    if (!load_transport(name)) {
        ovx_int_log_message("Problem loading library %s!\n", name);
        return -1;
    }
    if (!ovx_int_tir_init_prefs()) {
        ovx_int_log_message("Problem initializing TrackIr prefs!\n");
        return -1;
    }
    ovx_int_log_message("Lib loaded, prefs read...\n");
    // A model with its own lights (marked active) must not be washed out by the camera's.
    if (!ovx_int_open_tir(false, !ovx_int_is_model_active()))
        return -1;
    // The size depends on the model, so it can be asked for only after the camera has been opened.
    tir_info info{};
    ovx_int_get_tir_info(&info);
    ccb->pixel_width = info.width;
    ccb->pixel_height = info.height;
    ccb->field_of_view = ovx::tir::model_field_of_view(info.dev_type);
    ccb->blob_space_width = info.width;
    ovx_int_prepare_for_processing(static_cast<int>(info.width), static_cast<int>(info.height));
    return 0;
}

int ovx_int_tracker_get_frame(camera_control_block* ccb, frame_type* f, bool* frame_acquired) {
    OVX_CHECK("tir_driver", ccb != nullptr && f != nullptr && frame_acquired != nullptr);
    tir_info info{};
    ovx_int_get_tir_info(&info);
    f->width = info.width;
    f->height = info.height;
    image_t img{static_cast<int>(info.width), static_cast<int>(info.height), f->bitmap, info.hf};
    const int threshold = ovx_int_tir_get_threshold();
    // Compared on every frame, so a changed preference reaches the running camera before the next
    // read, while a steady one costs no transfer.
    if (threshold != last_threshold) {
        last_threshold = threshold;
        ovx_int_set_threshold_tir(static_cast<unsigned int>(threshold));
    }
    const int rv = ovx_int_read_blobs_tir(&f->bloblist, ovx_int_tir_get_min_blob(), ovx_int_tir_get_max_blob(),
                                          &img, &info);
    // Nothing arrived for now: no frame, but the loop gets to serve a pause or a shutdown.
    *frame_acquired = rv != ovx::tir::read_no_frame;
    // Only -1 counts as an error; read_no_frame gives 0 with the flag false. The flag does not
    // tell an error apart, so a caller has to look at the return value first.
    return rv == -1 ? -1 : 0;
}

int ovx_int_tracker_pause(void) { return ovx_int_pause_tir() ? 0 : -1; }

int ovx_int_tracker_resume(void) { return ovx_int_resume_tir() ? 0 : -1; }

int ovx_int_tracker_close(void) {
    // The result is kept aside, so the buffers and the transport are released even when closing
    // the camera fails.
    const bool closed = ovx_int_close_tir();
    ovx_int_cleanup_after_processing();
    unload_transport();
    return closed ? 0 : -1;
}

// On the two early returns of 0 neither output is written, so a caller should preset them or check
// the result first.
int ovx_int_tir_found(bool* have_firmware, bool* have_permissions) {
    OVX_CHECK("tir_driver", have_firmware != nullptr && have_permissions != nullptr);
    if (replay_requested())
        ovx_int_log_message("Loading fakeusb!\n");
    const char* name = transport_name();
    if (!load_transport(name)) {
        ovx_int_log_message("Failed to load the library '%s'! \n", name);
        return 0;
    }
    if (!ovx_int_init_usb()) {
        ovx_int_log_message("Failed to initialize usb!\n");
        unload_transport();
        return 0;
    }
    int v = ovx_int_find_tir();
    std::printf("Found device %X\n", static_cast<unsigned int>(v));
    std::fflush(stdout);
    *have_permissions = (v & NOT_PERMITTED) == 0;
    // The permission bit travels in the same value as the device kind. It is read first and then
    // cleared, as the comparisons below need the bare kind: TIR4 | NOT_PERMITTED gives
    // have_permissions false and v equal to TIR4.
    v &= ~NOT_PERMITTED;
    if (needs_no_firmware(v)) {
        *have_firmware = true;
    } else {
        char* path = ovx_int_find_firmware(static_cast<dev_found>(v));
        *have_firmware = path != nullptr;
        // Only the existence of the file matters here, so the path is dropped at once; free
        // accepts the null of a missing file.
        std::free(path);
    }
    // No interface was claimed.
    ovx_int_finish_usb(static_cast<unsigned int>(-1));
    unload_transport();
    return v;
}

// The flag is only ever set here; whoever owns it has to clear it, and it must live as long as
// notifications can arrive.
void flag_pref_changed(void* flag_ptr) {
    OVX_CHECK("tir_driver", flag_ptr != nullptr);
    *static_cast<bool*>(flag_ptr) = true;
}

} // extern "C"
