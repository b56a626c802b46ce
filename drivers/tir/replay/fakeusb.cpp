// The replay transport's six operations: the simulated camera is chosen by the last character
// of OVIX_STIMULI; TIR2 and TIR3 recordings are played line by line, the other cameras by their
// device models.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/utils/utils.h"
#include "drivers/tir/replay/device_model.h"
#include "drivers/tir/replay/stimuli_reader.h"
#include "drivers/tir/usb/usb_ifc.h"

extern "C" {
OVX_API int current_model = 0;
OVX_API char* data_file = nullptr;
}

namespace {

// Sleep after each receive, in microseconds. It stands in for the camera's frame rate: 8000 allows
// at most 125 receives per second, 10000 at most 100.
constexpr uint32_t model_pause_us = 8000;
constexpr uint32_t player_pause_us = 10000;

// Owns the text data_file points to. Assigning to it can move the buffer, so choose_model sets
// data_file again right afterwards.
std::string data_file_copy;
ovx::replay::stimuli_reader player;
bool player_tried = false;
std::array<char, ovx::replay::max_word_length + 1> pkt_dir{};
std::array<uint8_t, ovx::replay::max_packet_size> pkt_buf{};

dev_found choose_model() {
    const char* value = std::getenv("OVIX_STIMULI");
    data_file_copy = value != nullptr ? value : "";
    data_file = value != nullptr ? data_file_copy.data() : nullptr;
    if (data_file_copy.empty())
        return TIR2;
    // Case matters: 's' and 'S' select different cameras. An unlisted last character, like an
    // unset or empty variable, gives TIR2.
    switch (data_file_copy.back()) {
    case '3':
        return TIR3;
    case '4':
        return TIR4;
    case '5':
        return TIR5;
    case 'V':
        return TIR5V2;
    case 's':
        return SMARTNAV3;
    case 'S':
        return SMARTNAV4;
    default:
        return TIR2;
    }
}

bool device_model_kind(int model) { return model != TIR2 && model != TIR3; }

std::size_t read_packet() {
    if (!player_tried) {
        // Set before the open, so a file that cannot be opened is tried once and every later read
        // gives an empty packet.
        player_tried = true;
        player.open(std::getenv("OVIX_STIMULI"));
    }
    const std::size_t n = player.next_in_packet(pkt_buf.data(), pkt_buf.size());
    pkt_dir = player.last_line().word;
    return n;
}

} // namespace

extern "C" {

bool ovx_int_init_usb(void) {
    std::printf("Initializing fakeusb!\n");
    std::fflush(stdout);
    // Has to come before any send, receive or finish, which all choose their path by
    // current_model. ovx_int_find_tir returns the same choice without storing it.
    current_model = choose_model();
    if (device_model_kind(current_model))
        return init_model(data_file, current_model);
    // The line player opens its file at the first receive, so a missing file does not fail here.
    return true;
}

dev_found ovx_int_find_tir(void) {
    std::printf("Looking for the TrackIr\n");
    std::fflush(stdout);
    return choose_model();
}

bool ovx_int_prepare_device(unsigned int /*config*/, unsigned int /*interface*/) { return true; }

bool ovx_int_send_data(int out_ep, unsigned char* data, size_t size) {
    if (device_model_kind(current_model))
        return fakeusb_send(out_ep, data, size);
    // With no model to answer, the packet is only printed, for example "EP01:12 " for one byte
    // 0x12 to endpoint 1.
    std::printf("EP%02X:", static_cast<unsigned int>(out_ep));
    for (size_t i = 0; i < size; ++i)
        std::printf("%02X ", data[i]);
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

bool ovx_int_receive_data(int in_ep, unsigned char* data, size_t size, size_t* transferred, long timeout) {
    if (device_model_kind(current_model)) {
        const bool ok = fakeusb_receive(in_ep, data, size, transferred, timeout);
        ovx_int_usleep(model_pause_us);
        return ok;
    }
    const std::size_t n = read_packet();
    // What does not fit into size is dropped, since the next call reads the next line.
    const std::size_t copied = n < size ? n : size;
    std::memcpy(data, pkt_buf.data(), copied);
    *transferred = copied;
    ovx_int_usleep(player_pause_us);
    return true;
}

void ovx_int_finish_usb(unsigned int interface) {
    if (device_model_kind(current_model))
        close_model(interface);
}

} // extern "C"
