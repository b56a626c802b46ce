// TrackIR 4: firmware upload when the camera lacks the image, and configuration reload.
#include <chrono>

#include "common/utils/utils.h"
#include "core/prefs/tir_driver_prefs.h"
#include "drivers/tir/tir_cameras.h"
#include "drivers/tir/tir_protocol.h"
#include "drivers/tir/tir_transport.h"

namespace ovx::tir {

namespace {
// A camera that stays in state 1 for more polls, or longer, is broken. The time bound keeps an
// open that meets a camera gone silent short: the capture thread serves no shutdown meanwhile.
constexpr int max_configuration_polls = 20;
// Counted once from the sending of Cfg_reload and shared by all the polls, not granted to each of
// them.
constexpr auto max_reload_time = std::chrono::seconds(3);
} // namespace

bool status_indication() { return ovx_int_tir_get_status_indication(); }

// The status is read first, so a camera that does not answer fails before the image is loaded. On
// false *fw must not be used, even though *status may already be filled.
bool status_and_firmware(dev_found model, tir_status_t* status, firmware_t* fw) {
    if (!read_status_tir(status))
        return false;
    if (!load_firmware(model, fw)) {
        ovx_int_log_message("Error loading firmware!\n");
        return false;
    }
    return true;
}

// All three conditions must hold. A camera that reports checksum 0x1234 while the image has 0x5678
// holds another image and gets an upload; force_fw_load asks for one even when the two match.
bool firmware_current(const tir_status_t& status, const firmware_t& fw, bool force_fw_load) {
    return status.fw_loaded && status.fw_cksum == fw.cksum && !force_fw_load;
}

// Overwrites *status, so the callers then decide on the cfg_flag the camera has now and not on the
// one from before the upload.
bool firmware_running(tir_status_t* status, const firmware_t& fw) {
    if (!read_status_tir(status)) {
        ovx_int_log_message("Couldn't retrieve status!\n");
        return false;
    }
    if (status->fw_cksum != fw.cksum) {
        ovx_int_log_message("Firmware not loaded correctly!\n");
        return false;
    }
    return true;
}

// Cfg_reload is sent once, then each fresh reply other than 2 uses up one poll. Replies of 1, 1
// and 2 return true on the third poll; twenty replies of 1 end in the message below and false.
bool reload_configuration() {
    send_command(Cfg_reload);
    const auto deadline = std::chrono::steady_clock::now() + max_reload_time;
    for (int poll = 0; poll < max_configuration_polls; ++poll) {
        tir_status_t status;
        switch (read_fresh_status(&status, deadline)) {
        case status_read::failed:
            return false;
        case status_read::none:
            ovx_int_log_message("The camera stopped answering while reloading its configuration; "
                                "replug it and start tracking again!\n");
            return false;
        case status_read::fresh:
            break;
        }
        // Only a fresh status gets here: the break above leaves just the switch, and the other two
        // cases return.
        if (status.cfg_flag == 2)
            return true;
    }
    ovx_int_log_message("The camera did not finish reloading its configuration after %d status polls!\n",
                        max_configuration_polls);
    return false;
}

namespace {

// The order matters for the flush: with the video still on, the FIFO could fill again. The closing
// wait gives the camera 50 ms after Camera_stop before the next command.
bool stop_camera_tir4() {
    ovx_int_log_message("Stopping the TIR4 camera.\n");
    send_command(Video_off);
    flush_fifo_tir();
    turn_led_off_tir(TIR_LED_IR);
    turn_led_off_tir(TIR_LED_RED);
    turn_led_off_tir(TIR_LED_GREEN);
    turn_led_off_tir(TIR_LED_BLUE);
    ovx_int_log_message("Sending stop packet to TIR4 camera.\n");
    send_command(Camera_stop);
    wait_ms(50);
    return true;
}

bool start_camera_tir4() {
    // Gives the same starting point whether the camera was idle or running. It turns all four LEDs
    // off, so the IR and status lights have to be lit again after it.
    stop_camera_tir4();
    send_command(Video_on);
    if (camera().ir_on)
        turn_led_on_tir(TIR_LED_IR);
    flush_fifo_tir();
    if (status_indication())
        set_status_led_tir(true);
    return true;
}

bool init_camera_tir4(bool force_fw_load, bool p_ir_on) {
    camera().ir_on = p_ir_on;
    if (!stop_camera_tir4())
        return false;
    ovx_int_log_message("Flushing packets...\n");
    // The ROM read below expects a reply of its own, so frame packets still queued from an earlier
    // run are removed first.
    drain_stale_input();
    ovx_int_log_message("Packets flushed.\n");
    if (!read_rom_data_tir())
        return false;
    tir_status_t status;
    firmware_t fw;
    if (!status_and_firmware(TIR4, &status, &fw))
        return false;
    if (!firmware_current(status, fw, force_fw_load))
        upload_firmware(fw);
    // Runs even when nothing was uploaded, because it also refreshes the status for the switch
    // below. The SmartNav 4 differs here: it returns as soon as its firmware is current.
    if (!firmware_running(&status, fw))
        return false;
    // After a reload (1) the threshold is set to 130; a camera that is already configured (2)
    // keeps the one it has. Any other value fails the init.
    switch (status.cfg_flag) {
    case 1:
        if (!reload_configuration())
            return false;
        ovx_int_set_threshold_tir(130);
        break;
    case 2:
        break;
    default:
        ovx_int_log_message("TIR configuration problem!\n");
        return false;
    }
    ovx_int_log_message("TIR4 camera initialized.\n");
    return true;
}

void get_tir4_info(tir_info* info) { *info = tir_info{400, 300, 2.0F, TIR4}; }

} // namespace

bool close_camera_tir4() {
    ovx_int_log_message("Closing the TIR4 camera.\n");
    // This goes through stop_camera_tir and not stop_camera_tir4, as the SmartNav 3 is closed here
    // too and has its own stop sequence.
    stop_camera_tir();
    ovx_int_finish_usb(0);
    ovx_int_log_message("TIR4 camera closed.\n");
    return true;
}

// A const at namespace scope is private to its file by default; the extern declaration in
// tir_cameras.h makes the table visible to others, so that include has to stay.
const tir_interface tir4{stop_camera_tir4,  start_camera_tir4, init_camera_tir4,
                         close_camera_tir4, get_tir4_info,     set_status_led_tir4};

} // namespace ovx::tir
