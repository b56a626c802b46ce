// The control protocol's packets and exchanges.
#include "drivers/tir/tir_protocol.h"

#include <algorithm>

#include "common/utils/utils.h"
#include "core/prefs/tir_driver_prefs.h"
#include "drivers/tir/tir_transport.h"

// Builds the camera's command packets, sends them to the output endpoint in camera(), and reads
// the replies. Replies land in this one buffer, which the frame decoder also fills, so a reply
// must be examined before the next receive overwrites it. The request functions send a command,
// receive, compare the leading bytes with the expected reply and retry a limited number of times.
// The endpoints must have been chosen before anything here is sent or received.
std::array<uint8_t, ovx_int_packet_size> ovx_int_packet{};
// Set when the camera is opened; frames are read from here, while command replies use
// camera().cfg_in_ep.
int ovx_int_data_in_ep = 0;

namespace ovx::tir {

namespace {

constexpr long drain_timeout_ms = 100;
// Bounds the drain for a camera that is still streaming and would otherwise keep the loop supplied
// forever.
constexpr int max_drain_reads = 1000;
constexpr int rom_data_attempts = 10;
constexpr int rom_data_tir3_attempts = 20;
constexpr int status_attempts = 20;

// Keeps the low eight bits, so a brightness of 300 becomes 44 rather than being limited to 255.
uint8_t low_byte(int value) { return static_cast<uint8_t>(value & 0xFF); }

} // namespace

void wait_ms(unsigned int ms) { ovx_int_usleep(ms * 1000U); }

// Packets over 64 bytes are refused before anything is sent; nothing is split here, so callers
// must cut longer data themselves.
bool send_packet(const uint8_t* data, std::size_t size) {
    // The transport takes a mutable buffer; it never writes to it, but a copy keeps the
    // constant packets truly constant.
    std::array<uint8_t, 64> buffer{};
    if (size > buffer.size())
        return false;
    for (std::size_t i = 0; i < size; ++i)
        buffer[i] = data[i];
    return ovx_int_send_data(camera().out_ep, buffer.data(), size);
}

// Callers must check transferred as well as the result: success with 0 bytes is how a time-out
// shows, and the buffer then still holds older data.
bool receive_reply(std::size_t* transferred, long timeout_ms) {
    return ovx_int_receive_data(camera().cfg_in_ep, ovx_int_packet.data(), ovx_int_packet.size(), transferred,
                                timeout_ms);
}

// The mask selects the LEDs to change and leds gives their new state. Switching on sends the same
// bits in both, switching off sends 0 with the bits in the mask, so LEDs outside the mask are not
// addressed.
bool wiggle_leds_tir(uint8_t leds, uint8_t mask) {
    const std::array<uint8_t, 3> packet{0x10, leds, mask};
    if (!send_command(packet)) {
        ovx_int_log_message("Problem wiggling LEDs\n");
        return false;
    }
    wait_ms(2);
    return true;
}

bool turn_led_on_tir(uint8_t leds) {
    // LED bits live in the upper half of the byte; 0x25 is reduced to 0x20.
    const uint8_t l = leds & 0xF0;
    return wiggle_leds_tir(l, l);
}

bool turn_led_off_tir(uint8_t leds) { return wiggle_leds_tir(0, leds & 0xF0); }

namespace {
bool switch_led(uint8_t led, bool state) { return state ? turn_led_on_tir(led) : turn_led_off_tir(led); }
} // namespace

bool switch_red(bool state) { return switch_led(TIR_LED_RED, state); }
bool switch_green(bool state) { return switch_led(TIR_LED_GREEN, state); }
bool switch_blue(bool state) { return switch_led(TIR_LED_BLUE, state); }

// The old colour goes off before the new one comes on. If switching off fails, the second command
// is not sent.
bool set_status_led_tir4(bool running) {
    if (running)
        return turn_led_off_tir(TIR_LED_RED) && turn_led_on_tir(TIR_LED_GREEN);
    return turn_led_off_tir(TIR_LED_GREEN) && turn_led_on_tir(TIR_LED_RED);
}

bool set_status_led_sn3(bool running) { return switch_green(running); }

bool set_status_led_sn4(bool running) { return set_status_led_tir4(running); }

namespace {
// The brightness preference is read on each call, so a changed setting takes effect with the next
// status change.
bool send_status_led_tir5(uint8_t state) {
    ovx_int_log_message("Setting status LED.\n");
    const packet5 packet{0x19, 0x04, 0x10, low_byte(ovx_int_tir_get_status_brightness()), state};
    return send_command(packet);
}
} // namespace

bool set_status_led_tir5(bool running) { return send_status_led_tir5(running ? 0x22 : 0x33); }

bool control_status_led_tir() { return send_status_led_tir5(0x00); }

bool turn_off_status_led_tir5() {
    ovx_int_log_message("Turning status LED off (TIR5).\n");
    return send_command(packet5{0x19, 0x04, 0x10, 0x00, 0x00});
}

// Brightness and the on flag travel together, and switching off sends 0 for both whatever the
// preference says.
bool control_ir_led_tir(bool on) {
    ovx_int_log_message("Setting IR LED.\n");
    const packet5 packet{0x19, 0x09, 0x10, on ? low_byte(ovx_int_tir_get_ir_brightness()) : uint8_t{0},
                         on ? uint8_t{1} : uint8_t{0}};
    return send_command(packet);
}

// The value is sent as two bytes in separate commands, high byte first: 0x018F goes out as 0x01
// and then 0x8F. Bits above the lowest 16 are dropped. If the second command fails, the camera has
// already been sent the new high byte.
bool set_exposure(unsigned int exposure) {
    ovx_int_log_message("Setting exposure.\n");
    const packet6 high{0x23, 0x42, 0x08, static_cast<uint8_t>((exposure >> 8) & 0xFF), 0x00, 0x00};
    const packet6 low{0x23, 0x42, 0x10, static_cast<uint8_t>(exposure & 0xFF), 0x00, 0x00};
    return send_command(high) && send_command(low);
}

// Reads until a 100 ms wait brings nothing or a receive fails. A failure is not reported here; the
// next command or receive has to reveal it.
void drain_stale_input() {
    std::size_t transferred = 0;
    for (int reads = 0; reads < max_drain_reads; ++reads) {
        if (!receive_reply(&transferred, drain_timeout_ms) || transferred == 0)
            return;
    }
    ovx_int_log_message("The camera keeps sending; stopped draining after %d reads.\n", max_drain_reads);
}

// Takes at most one transfer off the reply endpoint and ignores the outcome; whatever arrives
// overwrites the shared buffer.
void single_read() {
    std::size_t transferred = 0;
    receive_reply(&transferred, drain_timeout_ms);
}

bool flush_fifo_tir() {
    const dev_found device = camera().device;
    if (device == TIR5 || device == TIR5V2)
        wait_ms(100);
    ovx_int_log_message("Flushing FIFO.\n");
    return send_command(Fifo_flush);
}

// Old input is drained first, because a packet left over from before could otherwise be read in
// place of the reply. The request is sent again on each attempt, and false means a transfer
// failed, not that the camera stayed silent.
bool read_rom_data_tir() {
    ovx_int_log_message("Flushing packets...\n");
    drain_stale_input();
    ovx_int_log_message("Sending get_conf request.\n");
    for (int attempt = 0; attempt < rom_data_attempts; ++attempt) {
        if (!send_command(Get_conf)) {
            ovx_int_log_message("Couldn't send config data request!\n");
            return false;
        }
        ovx_int_log_message("Requesting data...\n");
        std::size_t transferred = 0;
        if (!receive_reply(&transferred, 500)) {
            ovx_int_log_message("Couldn't receive status!\n");
            return false;
        }
        // The length test comes first, so byte 1 is known to belong to this transfer and not to an
        // earlier one.
        if (transferred > 2 && ovx_int_packet[1] == 0x40)
            return true;
        ovx_int_log_message("Request for data timed out. Will try later...\n");
        wait_ms(10);
    }
    // Cameras that never answer still work; later checks decide.
    return true;
}

// Unlike read_rom_data_tir, this sends the request once and then only listens, skipping unrelated
// packets. A silent camera can hold it for about 20 seconds: 20 waits of 1000 ms plus the pauses.
// Running out of attempts still gives true.
bool read_rom_data_tir3() {
    if (!send_command(unk_1)) {
        ovx_int_log_message("Couldn't send config data request!\n");
        return false;
    }
    wait_ms(6);
    for (int attempt = 0; attempt < rom_data_tir3_attempts; ++attempt) {
        std::size_t transferred = 0;
        if (!receive_reply(&transferred, 1000)) {
            ovx_int_log_message("Couldn't receive status!\n");
            return false;
        }
        // Only bytes of this transfer count: after a time-out the buffer holds stale data.
        if (transferred >= 2 && ovx_int_packet[0] == 0x09 && ovx_int_packet[1] == 0x40)
            return true;
        wait_ms(10);
    }
    return true;
}

namespace {

// Reads the shared buffer, so it must run before another receive. The checksum is stored high byte
// first: AB CD gives 0xAB * 256 + 0xCD = 0xABCD, the same 16-bit range firmware_checksum produces.
void decode_status(tir_status_t* status) {
    const auto& p = ovx_int_packet;
    ovx_int_log_message("Status packet: %02X %02X %02X %02X %02X %02X %02X\n", p[0], p[1], p[2], p[3], p[4], p[5],
                        p[6]);
    status->fw_loaded = p[3] == 0x01;
    status->fw_cksum = static_cast<unsigned int>(p[4]) * 256U + p[5];
    status->cfg_flag = p[6];
}

// Tells a status reply from other traffic on the endpoint by its first two bytes, after making
// sure they were received just now.
bool is_status_reply(std::size_t transferred) {
    return transferred > 2 && ovx_int_packet[0] == 0x07 && ovx_int_packet[1] == 0x20;
}

} // namespace

// Each attempt sends a new request, since the packet read may be something else, such as frame
// data on models that share the endpoint. A failed transfer ends the loop at once without touching
// *status.
bool read_status_tir(tir_status_t* status) {
    for (int attempt = 0; attempt < status_attempts; ++attempt) {
        ovx_int_log_message("Requesting status.\n");
        if (!send_command(Get_status)) {
            ovx_int_log_message("Couldn't send status request!\n");
            return false;
        }
        std::size_t transferred = 0;
        if (!receive_reply(&transferred, 1000)) {
            ovx_int_log_message("Couldn't receive status!\n");
            return false;
        }
        if (is_status_reply(transferred))
            break;
        ovx_int_log_message("Status request timed out, will try again...\n");
        wait_ms(10);
    }
    decode_status(status);
    return true;
}

// Keeps two outcomes apart: none when no status reply came before the deadline or within the
// attempts, failed when a transfer broke. *status is written only for fresh, so the caller must
// not use it otherwise.
status_read read_fresh_status(tir_status_t* status, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (int attempt = 0; attempt < status_attempts; ++attempt) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        // The remaining time is cut to whole milliseconds, so less than 1 ms counts as expired and
        // the receive below gets a time-out of at least 1.
        if (left <= 0)
            return status_read::none;
        if (!send_command(Get_status)) {
            ovx_int_log_message("Couldn't send status request!\n");
            return status_read::failed;
        }
        std::size_t transferred = 0;
        // The wait is cut to what is left: with 300 ms to the deadline it is 300, with 5 seconds
        // it is 1000.
        if (!receive_reply(&transferred, std::min<long>(1000, static_cast<long>(left)))) {
            ovx_int_log_message("Couldn't receive status!\n");
            return status_read::failed;
        }
        if (is_status_reply(transferred)) {
            decode_status(status);
            return status_read::fresh;
        }
        wait_ms(10);
    }
    return status_read::none;
}

} // namespace ovx::tir

// The lower limit and the packet length depend on the model, so camera().device must be set first.
// A value of 10 becomes 40 in the TIR2 branch and 30 for the other models, while 300 becomes 253
// for all.
extern "C" bool ovx_int_set_threshold_tir(unsigned int val) {
    using namespace ovx::tir;
    // The cap also keeps the later cast to one byte exact; without it 300 would be sent as 44.
    if (val > 253)
        val = 253;
    const dev_found device = camera().device;
    ovx_int_log_message("Setting threshold.\n");
    // This branch sends three bytes, the other one four with a trailing 0.
    if (device == TIR2 || device == NOT_TIR) {
        if (val < 40)
            val = 40;
        return send_command(std::array<uint8_t, 3>{0x15, static_cast<uint8_t>(val), 0x01});
    }
    if (val < 30)
        val = 30;
    return send_command(std::array<uint8_t, 4>{0x15, static_cast<uint8_t>(val), 0x01, 0x00});
}
