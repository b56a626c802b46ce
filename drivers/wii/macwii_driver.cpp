// The relay-fed Wii driver: blobs and preview images come from the Mote relay through the
// shared Wii record; commands and the LED word go back to it.
#include <cstring>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "core/prefs/wii_driver_prefs.h"
#include "core/wii/wii_com.h"
#include "drivers/runloop/runloop.h"
#include "drivers/wii/wii_indication.h"
#include "drivers/wii/wii_optics.h"

namespace {

// Null until init passes its address to ovx_int_initWiiCom; send_indication skips the write while
// it is null, get_frame demands it set.
mmap_s* mmm = nullptr;

void send_indication() {
    const int word = ovx_wii::indication_word();
    ovx_int_log_message("Indication: %X\n", static_cast<unsigned>(word));
    if (mmm != nullptr)
        ovx_int_setWiiIndication(mmm, word);
}

} // namespace

extern "C" {

int ovx_int_tracker_init(camera_control_block* ccb) {
    OVX_CHECK("macwii", ccb != nullptr);
    ovx_wii::report_optics(ccb);
    ovx_int_log_message("Initializing Wii!\n");
    if (!ovx_int_wii_init_prefs()) {
        ovx_int_log_message("Can't initialize Wii preferences...\n");
        return 1;
    }
    if (!ovx_int_initWiiCom(false, &mmm)) {
        ovx_int_log_message("Can't initialize communication with Wii...\n");
        return 1;
    }
    // A frame flag still set in the record would make the first get_frame copy an old picture.
    ovx_int_resetFrameFlag(mmm);
    ovx_int_wii_init_prefs();
    // The LED word is put into the record before the resume command goes out.
    send_indication();
    ovx_int_resumeWii();
    ovx_int_log_message("Init done!\n");
    return 0;
}

// Pictures and blobs arrive independently: only new blobs set *frame_acquired; otherwise it stays
// as the caller left it, and the answer is still 0.
int ovx_int_tracker_get_frame(camera_control_block* ccb, frame_type* frame, bool* frame_acquired) {
    (void)ccb;
    OVX_CHECK("macwii", frame != nullptr && frame_acquired != nullptr && mmm != nullptr);
    frame->width = OVX_WII_IMAGE_WIDTH;
    frame->height = OVX_WII_IMAGE_HEIGHT;
    if (ovx_int_getFrameFlag(mmm)) {
        // The flag is cleared after the copy, and also when there is no bitmap, so an unwanted
        // picture is dropped.
        if (frame->bitmap != nullptr)
            std::memcpy(frame->bitmap, ovx_int_getFramePtr(mmm), OVX_WII_IMAGE_SIZE);
        ovx_int_resetFrameFlag(mmm);
    }
    if (ovx_int_haveNewBlobs(mmm)) {
        OVX_CHECK("macwii", frame->bloblist.blobs != nullptr);
        const int n = ovx_int_getBlobs(mmm, frame->bloblist.blobs);
        // A damaged or foreign record must not make the pipeline read past three blobs.
        frame->bloblist.num_blobs = static_cast<unsigned>(n < 0 ? 0 : (n > 3 ? 3 : n));
        *frame_acquired = true;
    } else {
        // Without new blobs, waiting 5 ms keeps a polling caller from spinning.
        ovx_int_usleep(5000);
    }
    return 0;
}

// The word carries both LED patterns, so pause and resume send it alike, rebuilt from the settings
// each time.
int ovx_int_tracker_pause(void) {
    send_indication();
    ovx_int_pauseWii();
    return 0;
}

int ovx_int_tracker_resume(void) {
    send_indication();
    ovx_int_resumeWii();
    return 0;
}

int ovx_int_tracker_close(void) {
    ovx_int_closeWiiCom();
    return 0;
}

} // extern "C"
