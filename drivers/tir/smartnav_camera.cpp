// SmartNav 3 (no firmware) and SmartNav 4 (firmware, grey-level mode, button pipe).
#include "common/utils/utils.h"
#include "core/prefs/tir_driver_prefs.h"
#include "drivers/tir/tir_cameras.h"
#include "drivers/tir/tir_protocol.h"
#include "drivers/tir/tir_transport.h"

namespace ovx::tir {

namespace {

// Runs the SmartNav 3 and SmartNav 4 through two operation tables. Both inits store the wanted IR
// state in the shared camera(), which the starts read later, then stop the camera and read its ROM
// data. The SmartNav 3 is done at that point, while the SmartNav 4 goes on to the firmware check,
// upload and configuration and tries its button pipe last. Neither init sends Video_on, so a start
// has to follow.
bool stop_camera_sn3() {
    ovx_int_log_message("Stopping SmartNav3 camera!\n");
    send_command(Video_off);
    send_command(Fifo_flush);
    turn_led_off_tir(TIR_LED_GREEN);
    turn_led_off_tir(TIR_LED_IR);
    turn_led_off_tir(TIR_LED_RED);
    turn_led_off_tir(TIR_LED_BLUE);
    ovx_int_log_message("Sending stop packet to SmartNav3 camera.\n");
    send_command(Camera_stop);
    return true;
}

bool start_camera_sn3() {
    send_command(Video_on);
    send_command(Fifo_flush);
    turn_led_on_tir(TIR_LED_GREEN);
    // The stop turns the LED off but leaves ir_on as init stored it, so a start after a stop
    // brings back the light that was asked for.
    if (camera().ir_on)
        turn_led_on_tir(TIR_LED_IR);
    turn_led_on_tir(TIR_LED_BLUE);
    return true;
}

// The ROM read decides the result, since stop_camera_sn3 returns true in every case.
bool init_camera_sn3(bool /*force_fw_load: no firmware*/, bool p_ir_on) {
    camera().ir_on = p_ir_on;
    ovx_int_log_message("Initializing SN3 camera!\n");
    if (!stop_camera_sn3())
        return false;
    single_read();
    single_read();
    single_read();
    return read_rom_data_tir();
}

void get_sn3_info(tir_info* info) { *info = tir_info{400, 300, 2.0F, SMARTNAV3}; }

bool stop_camera_sn4() {
    ovx_int_log_message("Stopping SmartNav4 camera!\n");
    send_command(Video_off);
    turn_led_off_tir(TIR_LED_IR);
    turn_led_off_tir(TIR_LED_RED);
    turn_led_off_tir(TIR_LED_GREEN);
    turn_led_off_tir(TIR_LED_BLUE);
    ovx_int_log_message("Sending stop packet to SmartNav4 camera.\n");
    send_command(Camera_stop);
    wait_ms(50);
    return true;
}

bool start_camera_sn4() {
    ovx_int_log_message("Starting SmartNav4 camera!\n");
    // The mode is chosen anew at each start and goes out before Video_on, so the frames begin in
    // the chosen format.
    if (ovx_int_tir_get_use_grayscale())
        send_command(SN4_grayscale_mode);
    else
        send_command(SN4_normal_mode);
    send_command(Video_on);
    if (camera().ir_on)
        turn_led_on_tir(TIR_LED_IR);
    if (status_indication())
        set_status_led_tir(true);
    return true;
}

// Upload and configuration; skipped when the camera still holds this image and its settings.
bool load_and_configure_sn4(bool force_fw_load) {
    tir_status_t status;
    firmware_t fw;
    if (!status_and_firmware(SMARTNAV4, &status, &fw))
        return false;
    // Returning here skips the configuration as well, so the threshold of 120 is not sent either.
    // With force_fw_load set the test fails and the full path runs.
    if (firmware_current(status, fw, force_fw_load))
        return true;
    upload_firmware(fw);
    send_command(unk_7);
    send_command(unk_e);
    ovx_int_log_message("Flushing packets...\n");
    // firmware_running reads the status next; packets left over from before must not be taken for
    // its reply.
    drain_stale_input();
    if (!firmware_running(&status, fw))
        return false;
    // This cfg_flag comes from the status that firmware_running has just read, after the upload. 1
    // asks for a reload, and the commands and the threshold follow only once that has succeeded; 2
    // is the ready state that reload_configuration also waits for.
    switch (status.cfg_flag) {
    case 1:
        if (!reload_configuration())
            return false;
        send_command(unk_9);
        send_command(unk_a);
        send_command(unk_b);
        send_command(unk_c);
        send_command(unk_d);
        ovx_int_set_threshold_tir(120);
        return true;
    case 2:
        return true;
    default:
        ovx_int_log_message("SmatrNav4 configuration problem!\n");
        return false;
    }
}

bool init_camera_sn4(bool force_fw_load, bool p_ir_on) {
    ovx_int_log_message("Initializing SmartNav4...\n");
    camera().ir_on = p_ir_on;
    // Stopping comes before the drain, as a camera that still sends frames would refill the input
    // while it is being emptied.
    if (!stop_camera_sn4())
        return false;
    ovx_int_log_message("Flushing packets...\n");
    drain_stale_input();
    single_read();
    single_read();
    ovx_int_log_message("Packets flushed.\n");
    if (!read_rom_data_tir())
        return false;
    ovx_int_log_message("Flushing packets...\n");
    drain_stale_input();
    if (!load_and_configure_sn4(force_fw_load))
        return false;
    // The pipe carries only button events, so tracking works without it and init still succeeds.
    // ovx_int_send_sn4_data tries to open it again at the next event.
    if (open_sn4_pipe())
        ovx_int_log_message("SN4 fifo opened successfully!\n");
    else
        ovx_int_log_message("Couldn't open SN4 pipe - mouse clicks will not be available!\n");
    ovx_int_log_message("SmartNav4 camera initialized.\n");
    return true;
}

// The stop sends commands and so has to run before ovx_int_finish_usb gives up the device.
bool close_camera_sn4() {
    stop_camera_sn4();
    ovx_int_log_message("Closing the SmartNav4 camera.\n");
    ovx_int_finish_usb(0);
    close_sn4_pipe();
    ovx_int_log_message("SmartNav4 camera closed.\n");
    return true;
}

void get_sn4_info(tir_info* info) { *info = tir_info{640, 480, 2.0F, SMARTNAV4}; }

} // namespace

// The entries go by position. Stop, start and close have the same signature, so two of them
// swapped would still compile.
const tir_interface smartnav3{stop_camera_sn3,  start_camera_sn3, init_camera_sn3,
                              close_camera_tir4, get_sn3_info,    set_status_led_sn3};
const tir_interface smartnav4{stop_camera_sn4,  start_camera_sn4, init_camera_sn4,
                              close_camera_sn4, get_sn4_info,     set_status_led_sn4};

} // namespace ovx::tir
