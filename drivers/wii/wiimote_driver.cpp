// The direct Wiimote driver: reads the infrared camera through cwiid inside the tracking
// process, polling the state (no message callback), and centres the sources into blobs.
#include <cwiid.h>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "core/blobs/image.h"
#include "drivers/runloop/runloop.h"
#include "drivers/wii/wii_indication.h"
#include "drivers/wii/wii_marks.h"
#include "drivers/wii/wii_optics.h"

namespace {

// Counted down by get_frame between status requests: 150 calls decrement, the 151st asks, which is
// about every 1.26 s at the period below.
constexpr int kStatusInterval = 150;
constexpr uint32_t kFramePeriodUs = 8334;

// Null means not connected: get_frame then answers -1, and pause, resume and close do nothing.
cwiid_wiimote_t* gWiimote = nullptr;
int gStateCheckIn = kStatusInterval;

// Needs an open connection; nulling the handle keeps a later close from closing it twice.
void drop_wiimote() {
    cwiid_close(gWiimote);
    gWiimote = nullptr;
}

} // namespace

extern "C" {

int ovx_int_tracker_init(camera_control_block* ccb) {
    OVX_CHECK("wiimote_driver", ccb != nullptr);
    ovx_wii::report_optics(ccb);
    bdaddr_t any{};
    gWiimote = cwiid_open(&any, 0);
    if (gWiimote == nullptr)
        return -1;
    gStateCheckIn = kStatusInterval;
    cwiid_set_led(gWiimote, ovx_wii::run_leds());
    cwiid_set_rpt_mode(gWiimote, CWIID_RPT_STATUS | CWIID_RPT_IR);
    ovx_int_log_message("Wiimote connected\n");
    return 0;
}

int ovx_int_tracker_get_frame(camera_control_block* ccb, frame_type* f, bool* frame_acquired) {
    (void)ccb;
    OVX_CHECK("wiimote_driver", f != nullptr && frame_acquired != nullptr);
    if (gWiimote == nullptr)
        return -1;
    // cwiid_get_state answers at once with the last state received, so this sleep sets the pace,
    // at most about 120 frames a second.
    ovx_int_usleep(kFramePeriodUs);
    if (gStateCheckIn == 0) {
        gStateCheckIn = kStatusInterval;
        // A failed request ends the connection; later calls answer -1 until init opens a new one.
        if (cwiid_request_status(gWiimote) != 0) {
            ovx_int_log_message("Requesting status failed, disconnecting\n");
            drop_wiimote();
            return -1;
        }
    } else {
        --gStateCheckIn;
    }
    cwiid_state state{};
    if (cwiid_get_state(gWiimote, &state) != 0) {
        ovx_int_log_message("Error reading wiimote state\n");
        drop_wiimote();
        return -1;
    }
    OVX_CHECK("wiimote_driver", f->bloblist.blobs != nullptr);
    image_t img{OVX_WII_IMAGE_W, OVX_WII_IMAGE_H, f->bitmap, 1.0f};
    unsigned taken = 0;
    for (const cwiid_ir_src& src : state.ir_src) {
        // Valid sources are taken in slot order up to three, so blobs must have room for three; a
        // fourth is ignored.
        if (!src.valid || taken == 3)
            continue;
        const uint16_t x = src.pos[CWIID_X];
        const uint16_t y = src.pos[CWIID_Y];
        blob_type& b = f->bloblist.blobs[taken++];
        // The origin moves to the grid's centre and x is mirrored, while y still grows upwards: a
        // source at (100, 500) gives (412, 116).
        b.x = 512.0f - static_cast<float>(x);
        b.y = static_cast<float>(y) - 384.0f;
        b.score = static_cast<unsigned>(static_cast<int>(src.size));
        if (img.bitmap != nullptr)
            ovx_wii::mark_source(&img, x, y, src.size);
    }
    f->width = OVX_WII_IMAGE_W;
    f->height = OVX_WII_IMAGE_H;
    // No source in sight still makes an acquired frame, with zero blobs.
    f->bloblist.num_blobs = taken;
    *frame_acquired = true;
    return 0;
}

int ovx_int_tracker_pause(void) {
    if (gWiimote != nullptr) {
        cwiid_set_led(gWiimote, ovx_wii::pause_leds());
        // Leaving out the infrared reports stops new source positions while the connection stays
        // open; resume has to ask for them again.
        cwiid_set_rpt_mode(gWiimote, CWIID_RPT_STATUS);
    }
    return 0;
}

int ovx_int_tracker_resume(void) {
    if (gWiimote != nullptr) {
        cwiid_set_led(gWiimote, ovx_wii::run_leds());
        cwiid_set_rpt_mode(gWiimote, CWIID_RPT_STATUS | CWIID_RPT_IR);
    }
    return 0;
}

int ovx_int_tracker_close(void) {
    if (gWiimote != nullptr)
        drop_wiimote();
    return 0;
}

} // extern "C"
