// The simulated SmartNav3, TIR4 and TIR5, and the model functions of the transport.
#include "drivers/tir/replay/device_model.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/utils/utils.h"

namespace ovx::replay {

input_data::input_data(const char* data_file) {
    // A failed open is only logged. The object still exists with ready() false, and init_model
    // passes that result on to its caller.
    if (!reader_.open(data_file))
        ovx_int_log_message("fakeusb: can't open the stimuli file '%s'!\n", data_file != nullptr ? data_file : "");
}

device_model::device_model(const char* data_file) : inp_data(data_file) {}
device_model::~device_model() = default;

// Stores a copy of the bytes, so the caller's buffer may go away at once, as the temporary lists
// given to reply do.
void device_model::enqueue_packet(const unsigned char* data, unsigned int size) {
    packet_buffer.emplace_back(data, data + size);
}

bool device_model::dequeue_packet(unsigned char* data, unsigned int size, unsigned int* transferred) {
    if (packet_buffer.empty())
        return false;
    const packet_t& p = packet_buffer.front();
    // A reply longer than the caller's buffer is cut, and its tail is lost because the whole entry
    // is popped below: reading the 9-byte configuration reply with size 4 gives 4 bytes and
    // discards 5. The pop has to follow the copy, since p refers to the queue's front.
    const auto n = static_cast<unsigned int>(std::min<std::size_t>(p.size(), size));
    std::copy_n(p.begin(), n, data);
    *transferred = n;
    packet_buffer.pop_front();
    return true;
}

smartnav3::smartnav3(const char* data_file, int reply_ep, int data_ep)
    : device_model(data_file), reply_ep_(reply_ep), data_ep_(data_ep) {}
smartnav3::~smartnav3() = default;

// Queued replies go out before frames, which matters when both share one endpoint: a status reply
// is not held back by running video. Having nothing to deliver is a success with *transferred at
// 0, not an error.
bool smartnav3::receive_packet(int ep, unsigned char* data, unsigned int size, unsigned int* transferred,
                               int /*timeout: the transport paces the receives*/) {
    *transferred = 0;
    if (ep == reply_ep_ && dequeue_packet(data, size, transferred))
        return true;
    // Both flags are required. camera_off clears only camera and leaves video set, so frames stop
    // until the next video_on, which sets both again but logs nothing because video was still
    // true.
    if (ep == data_ep_ && video && camera)
        *transferred = static_cast<unsigned int>(inp_data.next_frame(data, size));
    return true;
}

void smartnav3::video_on() {
    if (!video)
        ovx_int_log_message("fakeusb: video on\n");
    video = true;
    camera = true;
}

void smartnav3::video_off() {
    if (video)
        ovx_int_log_message("fakeusb: video off\n");
    video = false;
}

void smartnav3::camera_off() { camera = false; }

void smartnav3::set_leds(unsigned char leds, unsigned char mask) {
    constexpr unsigned char ir_led = 0x80;
    // Only bits set in mask change: with leds_ at 0x80, leds 0x20 and mask 0x20 give 0xA0. The XOR
    // below then finds bit 0x80 unchanged, so nothing is logged.
    const auto next = static_cast<unsigned char>((leds_ & ~mask) | (leds & mask));
    if ((next ^ leds_) & ir_led)
        ovx_int_log_message("fakeusb: IR LED %s\n", (next & ir_led) ? "on" : "off");
    leds_ = next;
}

void smartnav3::get_config() { reply({0x09, 0x40, 0x01, 0x00, 0x90, 0x01, 0x2C, 0x01, 0x00}); }

void smartnav3::set_threshold(int threshold) { ovx_int_log_message("fakeusb: threshold %d\n", threshold); }

void smartnav3::get_status() { reply({0x07, 0x20, 0x00, 0x01, 0x00, 0x00, 0x02}); }

void smartnav3::do_whatever() {}

void smartnav3::load_firmware(const unsigned char* /*data*/, unsigned int /*size*/) {}

void smartnav3::reload_configuration() {}

// The first byte selects the command. A command too short for its arguments is ignored or takes
// its default branch, and the result is true in every case, so the sender sees no failure from
// here.
bool smartnav3::send_packet(int /*ep*/, unsigned char* data, unsigned int size) {
    if (size == 0)
        return true;
    switch (data[0]) {
    case 0x10:
        if (size >= 3)
            set_leds(data[1], data[2]);
        break;
    case 0x13:
        camera_off();
        break;
    case 0x14:
        // Only a second byte of 0x00 turns video on; another value, or a lone 0x14, turns it off.
        if (size >= 2 && data[1] == 0x00)
            video_on();
        else
            video_off();
        break;
    case 0x15:
        if (size >= 2)
            set_threshold(data[1]);
        break;
    case 0x17:
        get_config();
        break;
    case 0x1D:
        get_status();
        break;
    case 0x1F:
        do_whatever();
        break;
    case 0x20:
        reload_configuration();
        break;
    default: // FIFO flushes, modes, registers: nothing a replay shows
        break;
    }
    return true;
}

tir4::tir4(const char* data_file, int reply_ep, int data_ep) : smartnav3(data_file, reply_ep, data_ep) {}
tir4::~tir4() = default;

// Starts an upload afresh. The sum has to return to zero here because load_firmware keeps adding
// to it from chunk to chunk.
void tir4::fpga_init() {
    fw_loaded_ = false;
    fw_sum_ = 0;
    cfg_flag_ = 1;
}

bool tir4::send_packet(int ep, unsigned char* data, unsigned int size) {
    if (size >= 1 && data[0] == 0x1B) {
        fpga_init();
        return true;
    }
    if (size >= 2 && data[0] == 0x1C) {
        // The chunk's length byte is limited to what really arrived: a length of 60 in a 10-byte
        // packet loads 8 bytes. The size check above keeps size - 2 from wrapping.
        load_firmware(data + 2, std::min<unsigned int>(data[1], size - 2));
        return true;
    }
    // The base class handles the rest, but its calls are virtual, so 0x1D and 0x20 come back to
    // the get_status and reload_configuration of this class.
    return smartnav3::send_packet(ep, data, size);
}

// Same sum as the camera's: it is what the driver compares with its file.
void tir4::load_firmware(const unsigned char* data, unsigned int size) {
    for (unsigned int i = 0; i < size; ++i) {
        const uint32_t b = data[i];
        // The result depends on byte order: from zero, 0x01 gives 0x11, and then 0x02 gives (0x11
        // + 0x02) ^ 0x20 = 0x33.
        fw_sum_ = (fw_sum_ + b) ^ (b << 4);
    }
    fw_loaded_ = true;
    // Each chunk takes the flag back to 1, so the reload command has to come after the last chunk
    // for the status to end in 2.
    cfg_flag_ = 1;
}

void tir4::get_status() {
    // Only the low 16 bits are reported, high byte first: a sum of 0x12345 is sent as 0x23 0x45.
    const uint32_t ck = fw_sum_ & 0xFFFFU;
    reply({0x07, 0x20, 0x00, static_cast<unsigned char>(fw_loaded_ ? 1 : 0), static_cast<unsigned char>(ck >> 8),
           static_cast<unsigned char>(ck & 0xFF), static_cast<unsigned char>(cfg_flag_)});
}

void tir4::reload_configuration() {
    if (fw_loaded_)
        cfg_flag_ = 2;
}

tir5::tir5(const char* data_file) : tir4(data_file) {}
tir5::~tir5() = default;

void tir5::get_config() { reply({0x15, 0x40, 0x03, 0x01, 0x02, 0xFF, 0xFF, 0x08, 0x04, 0x00, 0x64, 0x02, 0x80, 0x01,
                                 0xE0, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x03}); }

} // namespace ovx::replay

namespace {
std::unique_ptr<ovx::replay::device_model> model;
}

// Replaces any earlier camera. When the stimuli file cannot be opened the result is false but the
// model stays in place until close_model or another init_model.
bool init_model(const char* data_file, int kind) {
    using namespace ovx::replay;
    switch (kind) {
    case TIR4:
        model = std::make_unique<tir4>(data_file);
        break;
    case TIR5:
    case TIR5V2:
        model = std::make_unique<tir5>(data_file);
        break;
    case SMARTNAV3:
        model = std::make_unique<smartnav3>(data_file, 0x82, 0x82);
        break;
    case SMARTNAV4:
        model = std::make_unique<smartnav4>(data_file);
        break;
    default:
        model.reset();
        return false;
    }
    return model->ready();
}

bool fakeusb_send(int ep, unsigned char* data, std::size_t size) {
    if (!model)
        return false;
    // Clamped before narrowing, because a plain cast would turn a size of 0x100000005 into 5.
    return model->send_packet(ep, data, static_cast<unsigned int>(std::min<std::size_t>(size, UINT32_MAX)));
}

bool fakeusb_receive(int ep, unsigned char* data, std::size_t size, std::size_t* transferred, long timeout) {
    *transferred = 0;
    // Without a model a receive succeeds with no data, whereas fakeusb_send reports failure.
    if (!model)
        return true;
    unsigned int got = 0;
    const bool ok = model->receive_packet(ep, data, static_cast<unsigned int>(std::min<std::size_t>(size, UINT32_MAX)),
                                          &got, static_cast<int>(timeout));
    *transferred = got;
    return ok;
}

void close_model(unsigned int /*interface*/) { model.reset(); }
