// Opening, pausing, resuming and closing the camera, and dispatch to the model's table.
#include "drivers/tir/tir_hw.h"

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "drivers/tir/tir_cameras.h"
#include "drivers/tir/tir_protocol.h"
#include "drivers/tir/tir_transport.h"

namespace ovx::tir {

// Opens the camera and routes later calls to the function table of the model found. One
// camera_state, created on first use, holds the device, its endpoints and its table, and the
// protocol code reads the same object. ovx_int_open_tir fills it in a fixed order: device,
// endpoints, then table, because initialisation sends commands through those endpoints and table()
// needs the pointer. Pause, resume, close and the info query all go through table(), so they
// require an earlier open that got as far as choosing a table.
camera_state& camera() {
    static camera_state state;
    return state;
}

namespace {

const tir_interface& table() {
    OVX_CHECK("tir_hw", camera().tir_iface != nullptr);
    return *camera().tir_iface;
}

// Bit 7 of a USB endpoint address marks the direction towards the host, so 0x82 is input endpoint
// 2 and 0x02 is output endpoint 2.
void set_endpoints(dev_found device) {
    camera_state& cam = camera();
    switch (device) {
    case TIR2:
    case TIR3:
    case SMARTNAV3:
        cam.out_ep = 0x02;
        cam.cfg_in_ep = 0x82;
        ovx_int_data_in_ep = 0x82;
        break;
    // Here replies and frames arrive on separate endpoints. In the other cases both use 0x82, so a
    // reply can be queued behind frame data.
    case SMARTNAV4:
        cam.out_ep = 0x02;
        cam.cfg_in_ep = 0x84;
        ovx_int_data_in_ep = 0x86;
        break;
    default: // TIR4, TIR5, TIR5V2
        cam.out_ep = 0x01;
        cam.cfg_in_ep = 0x82;
        ovx_int_data_in_ep = 0x82;
        break;
    }
}

// Both TIR5 variants share one table; code that must tell them apart looks at camera().device.
const tir_interface* table_of(dev_found device) {
    switch (device) {
    case TIR2:
        return &tir2;
    case TIR3:
        return &tir3;
    case TIR4:
        return &tir4;
    case TIR5:
    case TIR5V2:
        return &tir5;
    case SMARTNAV3:
        return &smartnav3;
    case SMARTNAV4:
        return &smartnav4;
    default:
        return nullptr;
    }
}

} // namespace

bool init_camera_tir(bool force_fw_load, bool p_ir_on) { return table().init_camera_tir(force_fw_load, p_ir_on); }
bool start_camera_tir() { return table().start_camera_tir(); }
bool stop_camera_tir() { return table().stop_camera_tir(); }

// With status indication off nothing is sent and the answer is true, so true does not prove that
// the LED changed.
bool set_status_led_tir(bool running) {
    if (!status_indication())
        return true;
    return table().set_status_led_tir(running);
}

} // namespace ovx::tir

extern "C" {

// From the device search onwards, each failure calls ovx_int_finish_usb before returning, so the
// transport is not left held after a failed open.
bool ovx_int_open_tir(bool force_fw_load, bool switch_ir_on) {
    using namespace ovx::tir;
    camera_state& cam = camera();
    if (!ovx_int_init_usb()) {
        ovx_int_log_message("Init failed!\n");
        return false;
    }
    cam.device = ovx_int_find_tir();
    if (cam.device == NOT_TIR) {
        ovx_int_log_message("Tir not found!\n");
        ovx_int_finish_usb(0);
        return false;
    }
    if (cam.device > SMARTNAV4) {
        ovx_int_log_message("No device!\n");
        ovx_int_finish_usb(0);
        return false;
    }
    set_endpoints(cam.device);
    if (!ovx_int_prepare_device(1, 0)) {
        ovx_int_log_message("Couldn't prepare!\n");
        ovx_int_finish_usb(0);
        return false;
    }
    // Must be set before init_camera_tir, which reaches the model through table().
    cam.tir_iface = table_of(cam.device);
    if (!init_camera_tir(force_fw_load, switch_ir_on)) {
        // Releasing the device lets a later attempt (say, once the firmware is in place) claim it.
        ovx_int_finish_usb(0);
        return false;
    }
    ovx_int_log_message("Going to start camera.\n");
    start_camera_tir();
    return true;
}

bool ovx_int_close_tir(void) { return ovx::tir::table().close_camera_tir(); }

// The LED is switched even when stopping failed, and the result reports the stop alone; a failed
// LED command is not passed on.
bool ovx_int_pause_tir(void) {
    const bool stopped = ovx::tir::stop_camera_tir();
    ovx::tir::set_status_led_tir(false);
    return stopped;
}

bool ovx_int_resume_tir(void) {
    const bool started = ovx::tir::start_camera_tir();
    ovx::tir::set_status_led_tir(true);
    return started;
}

void ovx_int_get_tir_info(tir_info* info) { ovx::tir::table().get_tir_info(info); }

} // extern "C"
