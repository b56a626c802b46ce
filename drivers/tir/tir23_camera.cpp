// TrackIR 2 and TrackIR 3: no firmware; configuration through the older request.
#include <initializer_list>

#include "common/utils/utils.h"
#include "drivers/tir/tir_cameras.h"
#include "drivers/tir/tir_protocol.h"
#include "drivers/tir/tir_transport.h"

namespace ovx::tir {

namespace {

// Runs the TrackIR 2 and TrackIR 3, which take no firmware, with commands spaced by pauses of 2 to
// 120 ms. Each init stores the wanted IR state in the shared camera(), quiets the camera, does
// three single reads, reads the ROM data and sets a threshold; a failed ROM read ends it with
// false. The starts use the stored IR state to decide whether to light the IR LED. Each close runs
// the model's own stop first and gives up the USB device after its last command.
void three_single_reads() {
    single_read();
    single_read();
    single_read();
}

// The pause follows each LED, the last one too, so the caller's next command is also spaced. Four
// LEDs at 70 ms take 280 ms.
void leds_off_with_pause(std::initializer_list<uint8_t> leds, unsigned int pause_ms) {
    for (uint8_t led : leds) {
        turn_led_off_tir(led);
        wait_ms(pause_ms);
    }
}

// The waits add up to 4 * 70 + 70 = 350 ms, which a close pays too. The IR LED is turned off both
// before and after Camera_stop.
bool stop_camera_tir2() {
    ovx_int_log_message("Stopping TIR2 camera!\n");
    leds_off_with_pause({TIR_LED_RED, TIR_LED_GREEN, TIR_LED_BLUE, TIR_LED_IR}, 70);
    send_command(Camera_stop);
    wait_ms(70);
    turn_led_off_tir(TIR_LED_IR);
    return true;
}

// With the IR light and the status LED both wanted, the waits are 120 + 4 * 64 = 376 ms; with
// neither, 120 + 64 = 184 ms.
bool start_camera_tir2() {
    ovx_int_log_message("Starting TIR2 camera!\n");
    send_command(Video_on);
    wait_ms(120);
    if (camera().ir_on) {
        turn_led_on_tir(TIR_LED_IR);
        wait_ms(64);
    }
    flush_fifo_tir();
    wait_ms(64);
    if (status_indication()) {
        set_status_led_tir(true);
        wait_ms(64);
    }
    if (camera().ir_on) {
        turn_led_on_tir(TIR_LED_IR);
        wait_ms(64);
    }
    return true;
}

bool init_camera_tir2(bool /*force_fw_load: no firmware*/, bool p_ir_on) {
    camera().ir_on = p_ir_on;
    ovx_int_log_message("Initializing TIR2 camera!\n");
    // This does not go through stop_camera_tir2: the LEDs go off on both sides of Video_off and no
    // Camera_stop is sent. The two passes wait 8 * 2 = 16 ms together.
    leds_off_with_pause({TIR_LED_IR, TIR_LED_RED, TIR_LED_GREEN, TIR_LED_BLUE}, 2);
    send_command(Video_off);
    wait_ms(2);
    leds_off_with_pause({TIR_LED_IR, TIR_LED_RED, TIR_LED_GREEN, TIR_LED_BLUE}, 2);
    three_single_reads();
    if (!read_rom_data_tir3())
        return false;
    wait_ms(70);
    // A starting value only: ovx_int_tracker_get_frame sends the preference's threshold with the
    // first frame.
    ovx_int_set_threshold_tir(140);
    wait_ms(2);
    return true;
}

bool close_camera_tir2() {
    ovx_int_log_message("Closing TIR2 camera!\n");
    stop_camera_tir2();
    wait_ms(25);
    leds_off_with_pause({TIR_LED_RED, TIR_LED_GREEN, TIR_LED_BLUE, TIR_LED_IR}, 2);
    ovx_int_finish_usb(0);
    ovx_int_log_message("TIR2 camera closed.\n");
    return true;
}

void get_tir2_info(tir_info* info) { *info = tir_info{256, 256, 1.0F, TIR2}; }

// Video goes off before the FIFO is flushed, so that no new frame data fills it again. The waits
// total 64 ms, 50 of them at the end.
bool stop_camera_tir3() {
    ovx_int_log_message("Stopping TIR3 camera!\n");
    send_command(Video_off);
    wait_ms(2);
    send_command(Video_off);
    wait_ms(2);
    turn_led_off_tir(TIR_LED_IR);
    wait_ms(2);
    flush_fifo_tir();
    wait_ms(2);
    send_command(Camera_stop);
    wait_ms(2);
    leds_off_with_pause({TIR_LED_RED, TIR_LED_GREEN}, 2);
    turn_led_off_tir(TIR_LED_BLUE);
    wait_ms(50);
    return true;
}

bool start_camera_tir3() {
    ovx_int_log_message("Starting TIR3 camera!\n");
    // The flush and Camera_stop come first, so the video starts from a stopped camera with nothing
    // old in the FIFO.
    flush_fifo_tir();
    wait_ms(2);
    send_command(Camera_stop);
    wait_ms(2);
    if (camera().ir_on) {
        turn_led_on_tir(TIR_LED_IR);
        wait_ms(2);
    }
    send_command(Video_on);
    wait_ms(2);
    if (status_indication()) {
        set_status_led_tir(true);
        wait_ms(2);
    }
    return true;
}

bool init_camera_tir3(bool /*force_fw_load: no firmware*/, bool p_ir_on) {
    camera().ir_on = p_ir_on;
    ovx_int_log_message("Initializing TIR3 camera!\n");
    if (!stop_camera_tir3())
        return false;
    three_single_reads();
    if (!read_rom_data_tir3())
        return false;
    wait_ms(70);
    ovx_int_set_threshold_tir(140);
    wait_ms(70);
    send_command(unk_5);
    wait_ms(2);
    send_command(unk_6);
    wait_ms(2);
    // Replaces the 140 set above, so 208 is the threshold in force when init returns.
    ovx_int_set_threshold_tir(208);
    wait_ms(2);
    send_command(unk_8);
    wait_ms(2);
    return true;
}

bool close_camera_tir3() {
    ovx_int_log_message("Closing TIR3 camera!\n");
    stop_camera_tir3();
    send_command(unk_4);
    wait_ms(25);
    leds_off_with_pause({TIR_LED_RED, TIR_LED_GREEN, TIR_LED_BLUE}, 2);
    ovx_int_finish_usb(0);
    ovx_int_log_message("TIR3 camera closed.\n");
    return true;
}

void get_tir3_info(tir_info* info) { *info = tir_info{440, 314, 1.0F, TIR3}; }

} // namespace

// Both tables borrow the status LED function of the TIR4.
const tir_interface tir2{stop_camera_tir2,  start_camera_tir2, init_camera_tir2,
                         close_camera_tir2, get_tir2_info,     set_status_led_tir4};
const tir_interface tir3{stop_camera_tir3,  start_camera_tir3, init_camera_tir3,
                         close_camera_tir3, get_tir3_info,     set_status_led_tir4};

} // namespace ovx::tir
