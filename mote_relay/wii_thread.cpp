#include "mote_relay/wii_thread.h"

#include <cstring>

#include "core/blobs/image.h"
#include "core/wii/com_proc.h"
#include "drivers/wii/wii_marks.h"
#include "mote_relay/relay_print.h"
#include "mote_relay/server_state.h"

namespace {

// The thread that receives cwiid's messages; set while a Wiimote is connected.
std::atomic<WiiThread*> target_class{nullptr};

void mesg_callback(cwiid_wiimote_t*, int mesg_count, union cwiid_mesg mesg[], struct timespec*) {
    for (int i = 0; i < mesg_count; ++i) {
        switch (mesg[i].type) {
        case CWIID_MESG_IR:
            if (WiiThread* t = target_class.load())
                t->pass_ir_data(mesg[i].ir_mesg.src);
            break;
        case CWIID_MESG_ERROR:
            if (mesg[i].error_mesg.error != CWIID_ERROR_NONE) {
                mote_relay::say("Got disconnected!");
                if (WiiThread* t = target_class.load())
                    t->request_exit();
            }
            break;
        case CWIID_MESG_STATUS:
            std::printf("  Status - battery: %d\n", mesg[i].status_mesg.battery);
            std::fflush(stdout);
            break;
        default:
            mote_relay::say("  Default:");
            break;
        }
    }
}

} // namespace

std::atomic<mmap_s*> WiiThread::record{nullptr};

WiiThread::WiiThread(QObject* parent) : QThread(parent) {}

void WiiThread::run() {
    std::memset(&bdaddr, 0, sizeof bdaddr);
    idle_cntr = 0;
    idle_sig = 1;
    isIdle.store(true);
    emit change_state(WII_CONNECTING);
    mote_relay::say("Put Wiimote in discoverable mode now (press 1+2)...");
    cwiid_wiimote_t* h = cwiid_open(&bdaddr, CWIID_FLAG_MESG_IFC);
    if (h == nullptr) {
        mote_relay::say("Wiimote not found");
        emit change_state(WII_DISCONNECTED);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(handle_mx);
        gWiimote = h;
        cwiid_set_rpt_mode(h, CWIID_RPT_STATUS);
        target_class.store(this);
        cwiid_set_mesg_callback(h, mesg_callback);
    }
    mote_relay::say("Wiimote connected");
    emit change_state(WII_CONNECTED);
    while (!exit_flag.load()) {
        idle_step();
        msleep(8);
    }
    close_wiimote();
    emit change_state(WII_DISCONNECTED);
}

void WiiThread::close_wiimote() {
    std::lock_guard<std::mutex> lock(handle_mx);
    // Once the callback is removed no message is in flight, so the record is ours again.
    cwiid_set_mesg_callback(gWiimote, nullptr);
    target_class.store(nullptr);
    cwiid_close(gWiimote);
    gWiimote = nullptr;
}

// One pass of the idle animation: each LED in turn lights for 20 passes of every 501, then a
// pass with the value 16, which lights none, before it starts again.
void WiiThread::idle_step() {
    std::lock_guard<std::mutex> lock(handle_mx);
    if (!isIdle.load() || gWiimote == nullptr)
        return;
    ++idle_cntr;
    if (idle_cntr == 20)
        cwiid_set_led(gWiimote, 0);
    if (idle_cntr > 500) {
        idle_cntr = 0;
        cwiid_set_led(gWiimote, idle_sig);
        idle_sig = static_cast<uint8_t>(idle_sig << 1);
        if (idle_sig > 16)
            idle_sig = 1;
    }
}

void WiiThread::pause(int indication) {
    std::lock_guard<std::mutex> lock(handle_mx);
    isIdle.store(false);
    if (gWiimote != nullptr) {
        cwiid_set_led(gWiimote, static_cast<uint8_t>(indication & 0xFF));
        cwiid_set_rpt_mode(gWiimote, CWIID_RPT_STATUS);
    }
}

void WiiThread::wakeup(int indication) {
    std::lock_guard<std::mutex> lock(handle_mx);
    isIdle.store(false);
    if (gWiimote != nullptr) {
        cwiid_set_led(gWiimote, static_cast<uint8_t>(indication & 0xFF));
        cwiid_set_rpt_mode(gWiimote, CWIID_RPT_STATUS | CWIID_RPT_IR);
    }
}

void WiiThread::stop() {
    std::lock_guard<std::mutex> lock(handle_mx);
    if (gWiimote != nullptr)
        cwiid_set_rpt_mode(gWiimote, CWIID_RPT_STATUS);
    isIdle.store(true);
}

// The blobs are centred as the direct driver centres them (x = 512 - camera x, y = camera y -
// 384), so the pose code, which takes blobs as pixels from the image centre, gets the same
// geometry from either Wii driver.
void WiiThread::pass_ir_data(const cwiid_ir_src* src) {
    mmap_s* m = record.load();
    if (m == nullptr)
        return;
    const bool draw = !ovx_int_getFrameFlag(m);
    image_t img{static_cast<int>(OVX_WII_IMAGE_W), static_cast<int>(OVX_WII_IMAGE_H),
                ovx_int_getFramePtr(m), 1.0f};
    if (draw)
        std::memset(img.bitmap, 0, OVX_WII_IMAGE_SIZE);
    blob_type blobs[3] = {};
    int count = 0;
    for (int i = 0; i < CWIID_IR_SRC_COUNT; ++i) {
        if (!src[i].valid || count == 3)
            continue;
        const int x = src[i].pos[CWIID_X];
        const int y = src[i].pos[CWIID_Y];
        blobs[count].x = 512.0f - static_cast<float>(x);
        blobs[count].y = static_cast<float>(y) - 384.0f;
        blobs[count].score = static_cast<unsigned>(static_cast<int>(src[i].size));
        ++count;
        if (draw)
            ovx_wii::mark_source(&img, x, y, src[i].size);
    }
    ovx_int_setBlobs(m, blobs, count);
    if (draw)
        ovx_int_setFrameFlag(m);
}
