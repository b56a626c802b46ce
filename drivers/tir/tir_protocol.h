// Command packets and exchanges of the TrackIR and SmartNav control protocol: LEDs, threshold,
// exposure, status LEDs, the configuration and status replies, and the draining of stale input.
// Every packet goes to the open camera's command endpoint through the transport pointers.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "drivers/tir/tir_state.h"

namespace ovx::tir {

using packet1 = std::array<uint8_t, 1>;
using packet2 = std::array<uint8_t, 2>;
using packet5 = std::array<uint8_t, 5>;
using packet6 = std::array<uint8_t, 6>;

inline constexpr packet2 Video_on{0x14, 0x00};
inline constexpr packet2 Video_off{0x14, 0x01};
inline constexpr packet1 Fifo_flush{0x12};
inline constexpr packet1 Camera_stop{0x13};
inline constexpr packet1 Fpga_init{0x1B};
inline constexpr packet1 Cfg_reload{0x20};
inline constexpr packet1 Get_status{0x1D};
inline constexpr packet1 Get_conf{0x17};
inline constexpr packet5 Precision_mode{0x19, 0x03, 0x10, 0x00, 0x05};
inline constexpr packet5 SN4_normal_mode{0x19, 0x03, 0x0F, 0x00, 0x00};
inline constexpr packet5 SN4_grayscale_mode{0x19, 0x03, 0x0F, 0x00, 0x04};
inline constexpr packet2 unk_1{0x17, 0x01};
inline constexpr packet2 unk_2{0x12, 0x01};
inline constexpr packet2 unk_3{0x13, 0x01};
inline constexpr packet5 unk_4{0x19, 0x15, 0x10, 0x40, 0x00};
inline constexpr packet6 unk_5{0x23, 0x40, 0x1C, 0x5E, 0x00, 0x00};
inline constexpr packet6 unk_6{0x23, 0x40, 0x1D, 0x01, 0x00, 0x00};
inline constexpr packet5 unk_7{0x19, 0x05, 0x10, 0x10, 0x00};
inline constexpr packet5 unk_8{0x19, 0x03, 0x03, 0x00, 0x00};
inline constexpr packet5 unk_9{0x19, 0x04, 0x0F, 0x00, 0x0F};
inline constexpr packet5 unk_a{0x19, 0x14, 0x10, 0x00, 0x01};
inline constexpr packet6 unk_b{0x23, 0x90, 0x0B, 0x00, 0x01, 0x3C};
inline constexpr packet6 unk_c{0x23, 0x90, 0xF0, 0x32, 0x01, 0x3C};
inline constexpr packet5 unk_d{0x19, 0x14, 0x10, 0x00, 0x00};
inline constexpr packet2 unk_e{0x1F, 0x20};

// LED bits of the LED command; only the high four bits are used.
inline constexpr uint8_t TIR_LED_RED = 0x10;
inline constexpr uint8_t TIR_LED_GREEN = 0x20;
inline constexpr uint8_t TIR_LED_BLUE = 0x40;
inline constexpr uint8_t TIR_LED_IR = 0x80;

// Camera status as reported to Get_status.
struct tir_status_t {
    bool fw_loaded = false; // the FPGA firmware is loaded
    int cfg_flag = 0;       // 1: configuration must be reloaded, 2: ready
    unsigned int fw_cksum = 0;
};

// A pause of the capture thread.
void wait_ms(unsigned int ms);

bool send_packet(const uint8_t* data, std::size_t size);
template <std::size_t N> bool send_command(const std::array<uint8_t, N>& packet) {
    return send_packet(packet.data(), N);
}
// One receive from the configuration endpoint into ovx_int_packet.
bool receive_reply(std::size_t* transferred, long timeout_ms);

bool wiggle_leds_tir(uint8_t leds, uint8_t mask);
bool turn_led_on_tir(uint8_t leds);
bool turn_led_off_tir(uint8_t leds);
bool switch_red(bool state);
bool switch_green(bool state);
bool switch_blue(bool state);

bool set_status_led_tir4(bool running); // TIR2, TIR3, TIR4
bool set_status_led_sn3(bool running);
bool set_status_led_sn4(bool running);
bool set_status_led_tir5(bool running);
bool turn_off_status_led_tir5();
bool control_status_led_tir(); // both status flags off
bool control_ir_led_tir(bool on);
bool set_exposure(unsigned int exposure);

// Receives until nothing more comes; bounded so that a streaming camera cannot hold it forever.
void drain_stale_input();
// One receive whatever it brings.
void single_read();
bool flush_fifo_tir();

bool read_rom_data_tir();  // TIR4, TIR5, SmartNav3, SmartNav4
bool read_rom_data_tir3(); // TIR2, TIR3
// Asks for the status until a status reply comes (20 attempts); when none comes the status is
// read from whatever the buffer last held, as the cameras' initialisation has always done.
bool read_status_tir(tir_status_t* status);

enum class status_read { fresh, none, failed };
// As read_status_tir, but only a reply received now counts, and no receive waits past the
// deadline: `none` when no status reply came in time, `failed` when the transport failed.
status_read read_fresh_status(tir_status_t* status, std::chrono::steady_clock::time_point deadline);

} // namespace ovx::tir
