// TrackIR 5 and TrackIR 5 v2: the firmware is uploaded on every initialisation.
#include "common/utils/utils.h"
#include "drivers/tir/tir_cameras.h"
#include "drivers/tir/tir_protocol.h"
#include "drivers/tir/tir_transport.h"

namespace ovx::tir {

namespace {

// Runs the TrackIR 5 and its v2 with one table; camera().device picks the firmware image. Init
// stops the camera, uploads the image each time, then goes through fixed threshold, exposure and
// LED steps and ends with Video_on. Start runs the whole stop sequence again before it turns the
// video on with the IR state that init stored in camera(). Only an image that cannot be loaded
// makes init fail.
void video_off_times_five() {
    for (int i = 0; i < 5; ++i) {
        send_command(Video_off);
        wait_ms(50);
    }
}

// The waits add up to 2 * 5 * 50 + 2 * 50 = 600 ms, and start, init and close each run this once.
bool stop_camera_tir5() {
    turn_off_status_led_tir5();
    control_ir_led_tir(false);
    wait_ms(50);
    video_off_times_five();
    send_command(unk_2);
    send_command(unk_3);
    video_off_times_five();
    flush_fifo_tir();
    send_command(Camera_stop);
    turn_off_status_led_tir5();
    wait_ms(50);
    turn_off_status_led_tir5();
    control_ir_led_tir(false);
    turn_led_off_tir(TIR_LED_IR);
    return true;
}

bool start_camera_tir5() {
    stop_camera_tir5();
    send_command(Video_on);
    // The state is sent either way, so a false ir_on switches the light off explicitly.
    control_ir_led_tir(camera().ir_on);
    if (status_indication())
        set_status_led_tir(true);
    return true;
}

bool init_camera_tir5(bool /*force_fw_load: always uploaded*/, bool p_ir_on) {
    camera().ir_on = p_ir_on;
    tir_status_t status;
    // The camera may still be in any state here; these steps only settle it.
    stop_camera_tir5();
    read_rom_data_tir();
    control_ir_led_tir(true);
    flush_fifo_tir();
    set_exposure(399);
    read_status_tir(&status);
    {
        // The block limits the life of the image to the upload; it is not kept through the long
        // sequence below.
        firmware_t fw;
        if (!load_firmware(camera().device, &fw)) {
            ovx_int_log_message("Error loading firmware!\n");
            return false;
        }
        upload_firmware(fw);
    }
    send_command(unk_7);
    flush_fifo_tir();
    send_command(Camera_stop);
    read_status_tir(&status);
    send_command(Cfg_reload);

    // This first pass, up to Precision_mode, uses the same values that close sends. The second
    // pass replaces them with 118 and 350, which are in force when init returns.
    ovx_int_set_threshold_tir(150);
    set_exposure(399);
    control_ir_led_tir(true);
    control_status_led_tir();
    control_status_led_tir();
    send_command(Precision_mode);
    control_status_led_tir();

    control_ir_led_tir(true);
    ovx_int_set_threshold_tir(118);
    set_exposure(350);
    control_status_led_tir();
    send_command(Precision_mode);

    flush_fifo_tir();
    send_command(Camera_stop);
    // The IR light comes on here whatever ir_on says; start_camera_tir5 applies the stored choice.
    control_ir_led_tir(true);
    send_command(Video_on);
    return true;
}

bool close_camera_tir5() {
    ovx_int_log_message("Closing the TIR5 camera.\n");
    stop_camera_tir5();
    ovx_int_set_threshold_tir(150);
    set_exposure(399);
    control_ir_led_tir(true);
    control_status_led_tir();
    control_status_led_tir();
    send_command(Precision_mode);
    turn_led_off_tir(TIR_LED_IR);
    // A failure is only logged, so the USB device is released in any case.
    if (!send_command(Fpga_init))
        ovx_int_log_message("Couldn't init fpga!\n");
    ovx_int_finish_usb(0);
    ovx_int_log_message("TIR5 camera closed.\n");
    return true;
}

void get_tir5_info(tir_info* info) { *info = tir_info{640, 480, 1.0F, TIR5}; }

} // namespace

const tir_interface tir5{stop_camera_tir5,  start_camera_tir5, init_camera_tir5,
                         close_camera_tir5, get_tir5_info,     set_status_led_tir5};

} // namespace ovx::tir
