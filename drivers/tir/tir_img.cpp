// The frame decoder. Every field read from a packet is checked against the packet's extent and
// the transfer before it is used, and every stripe against the image before it is handed on,
// so a corrupt or hostile stream can only be dropped, never read or write out of bounds.
#include "drivers/tir/tir_img.h"

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "drivers/tir/tir_state.h"
#include "drivers/tir/tir_transport.h"

namespace ovx::tir {

namespace {

constexpr int no_packet = -1;
constexpr long receive_timeout_ms = 1000;
// A 62-byte stripe packet is followed by two bytes of filler up to the 64-byte USB packet.
constexpr std::size_t padded_packet_size = 0x3E;
constexpr std::size_t padding_size = 2;

struct decoder_state {
    dev_found device = NOT_TIR;
    image_t* p_img = nullptr;
    std::size_t read_pos = 0;
    std::size_t start = 0; // offset of the open packet
    std::size_t data_size = 0;
    int type = no_packet;
    std::size_t limit = 0;
    std::size_t pktsize = 0;
    unsigned int current_line = 0;
    uint8_t prev_buttons = 3;
    unsigned int bad_stripes = 0; // dropped in the current frame, reported at its end
};

decoder_state st;

uint32_t be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint8_t xor_bytes(const unsigned char* p, std::size_t n) {
    uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i)
        x = static_cast<uint8_t>(x ^ p[i]);
    return x;
}

// Whether the stripe names only pixels of the image. Blob extraction checks this too, but the
// sums are only meaningful for a stripe that passes, so the decoder drops the others itself.
bool stripe_fits(const stripe_t& s) {
    const image_t* img = st.p_img;
    if (img == nullptr || img->w <= 0 || img->h <= 0 || !(img->ratio > 0.0F))
        return false;
    if (s.points == 0 || s.hstart > s.hstop || s.vline >= static_cast<uint32_t>(img->h))
        return false;
    return static_cast<double>(s.hstop) / img->ratio < static_cast<double>(img->w);
}

void add_stripe(stripe_t& s) {
    if (!stripe_fits(s)) {
        ++st.bad_stripes;
        return;
    }
    if (!ovx_int_add_stripe(&s, st.p_img))
        ovx_int_log_message("Couldn't add stripe!\n");
}

// A stripe without intensities: every pixel weighs 1.
void add_plain_stripe(uint32_t line, uint32_t first, uint32_t last) {
    if (last < first) {
        ++st.bad_stripes;
        return;
    }
    const uint64_t n = last - first;
    stripe_t s{line, first, last, static_cast<uint32_t>(n * (n + 1) / 2), static_cast<uint32_t>(n + 1),
               static_cast<uint32_t>(n + 1)};
    add_stripe(s);
}

struct plain_record {
    uint32_t line;
    uint32_t first;
    uint32_t last;
};

plain_record decode_tir2(const unsigned char* r) { return {r[0], r[1], r[2]}; }

plain_record decode_tir4(const unsigned char* r) {
    const uint32_t f = r[3];
    return {r[0] | ((f & 0x20U) << 3), r[1] | ((f & 0x80U) << 1) | ((f & 0x10U) << 5),
            r[2] | ((f & 0x40U) << 2) | ((f & 0x08U) << 6)};
}

plain_record decode_sn4(const unsigned char* r) {
    const uint32_t f = r[3];
    return {r[0] | ((f & 0x04U) << 6) | ((f & 0x20U) << 4),
            r[1] | ((f & 0x02U) << 7) | ((f & 0x10U) << 5) | ((f & 0x80U) << 3),
            r[2] | ((f & 0x01U) << 8) | ((f & 0x08U) << 6) | ((f & 0x40U) << 4)};
}

void process_stripe_tir4(const unsigned char* r) {
    const plain_record p = decode_tir4(r);
    add_plain_stripe(p.line, p.first, p.last);
}

void process_stripe_sn4(const unsigned char* r) {
    const plain_record p = decode_sn4(r);
    add_plain_stripe(p.line, p.first, p.last);
}

void process_stripe_tir5(const unsigned char* r) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | r[i];
    const auto first = static_cast<uint32_t>(v >> 54);
    const auto line = static_cast<uint32_t>((v >> 45) & 0x1FFU);
    const auto pixels = static_cast<uint32_t>((v >> 35) & 0x3FFU);
    const auto sum_x = static_cast<uint32_t>((v >> 15) & 0xFFFFFU);
    const auto sum = static_cast<uint32_t>(v & 0x7FFFU);
    // The weighted mean offset of a real stripe lies on it; a corrupt record would move the
    // spot's centre past the stripe, even out of the image.
    if (pixels == 0 || uint64_t{sum_x} > uint64_t{pixels - 1} * sum) {
        ++st.bad_stripes;
        return;
    }
    stripe_t s{line, first, first + pixels - 1, sum_x, sum, pixels};
    add_stripe(s);
}

// A skipped or finished packet always moves on by at least its two header bytes, so a packet
// that announces a size below its header cannot stall the decoder.
bool open_packet(const unsigned char* data, std::size_t* ptr, std::size_t size) {
    const std::size_t start = *ptr;
    const std::size_t left = size - start;
    if (left < 2) {
        ovx_int_log_message("Incomplete packet header dropped!\n");
        *ptr = size;
        return false;
    }
    const uint8_t b0 = data[start];
    const uint8_t b1 = data[start + 1];
    std::size_t pktsize = b0;
    std::size_t content = start;
    switch (b1) {
    case 0x1C:
    case 0x20:
    case 0x40:
        content = start + 2;
        break;
    case 0x10:
        if (left < 3 || data[start + 2] == 0x00 || data[start + 2] == 0x05)
            pktsize = left;
        break;
    case 0x00:
    case 0x04:
        pktsize = left;
        break;
    default:
        ovx_int_log_message("ERROR!!! ('%02X %02X')\n", b0, b1);
        *ptr = size;
        return false;
    }
    st.type = b1;
    st.start = start;
    st.pktsize = pktsize;
    st.limit = start + std::max<std::size_t>(pktsize, 2);
    *ptr = content;
    return true;
}

void close_packet(std::size_t* ptr, std::size_t size) {
    if (st.type == 0x1C && st.pktsize == padded_packet_size)
        *ptr = std::min(*ptr + padding_size, size);
    st.type = no_packet;
}

bool decode_stripe_packet(const unsigned char* data, std::size_t* ptr) {
    const std::size_t rec = st.device == TIR2 ? 3 : 4;
    while (*ptr + rec <= st.limit) {
        const unsigned char* r = data + *ptr;
        if (std::all_of(r, r + rec, [](unsigned char b) { return b == 0; })) {
            st.current_line = 0;
            *ptr += rec;
            return true;
        }
        const plain_record p = rec == 3 ? decode_tir2(r) : decode_tir4(r);
        if (p.line < st.current_line) {
            // The record opens the next frame; it is decoded again by the next call.
            st.current_line = p.line;
            if (st.device == TIR2)
                ovx_int_log_message("Have frame!!!!!!\n");
            return true;
        }
        st.current_line = p.line;
        add_plain_stripe(p.line, p.first, p.last);
        *ptr += rec;
    }
    *ptr = st.limit; // a trailing part shorter than a record
    return false;
}

bool decode_tir5_packet(const unsigned char* data, std::size_t* ptr) {
    const unsigned char* p = data + st.start;
    const std::size_t n = st.limit - st.start;
    *ptr = st.limit;
    const unsigned int format = n >= 3 ? p[2] : 0xFFU;
    if (format != 0x00 && format != 0x05)
        return false;
    if (n < 4 || xor_bytes(p, 4) != 0xAA) {
        ovx_int_log_message("Bad packet header!\n");
        return false;
    }
    const uint32_t len = be32(p + n - 4);
    if (n < 8 || len != n - 8) {
        ovx_int_log_message("Bad packet size! %d x %d\n", static_cast<int>(len), static_cast<int>(n) - 8);
        return false;
    }
    const std::size_t rec = format == 0x05 ? 8 : 4;
    for (std::size_t off = 4; off + rec <= n - 4; off += rec) {
        if (rec == 8)
            process_stripe_tir5(p + off);
        else
            process_stripe_tir4(p + off);
    }
    return true;
}

void send_button_event(uint8_t buttons) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    sn4_btn_event_t ev{};
    ev.state = buttons;
    ev.seconds = static_cast<int32_t>(tv.tv_sec);
    ev.microseconds = static_cast<int32_t>(tv.tv_usec);
    std::array<uint8_t, sizeof ev> bytes{};
    std::memcpy(bytes.data(), &ev, sizeof ev);
    ovx_int_send_sn4_data(bytes.data(), bytes.size());
}

// Grey-level records between begin and end: x, line, flags, the nonzero grey values, a 0 byte.
void decode_grey_records(const unsigned char* begin, const unsigned char* end) {
    const unsigned char* pos = begin;
    uint32_t prev_line = 0;
    while (end - pos > 4) {
        const uint32_t f = pos[2];
        const uint32_t first = pos[0] | ((f & 0x01U) << 8) | ((f & 0x02U) << 8);
        const uint32_t line = pos[1] | ((f & 0x04U) << 6);
        if (line < prev_line)
            return;
        prev_line = line;
        const unsigned char* v = pos + 3;
        uint64_t sum = 0;
        uint64_t sum_x = 0;
        uint32_t k = 0;
        while (v < end && *v != 0) {
            sum += *v;
            sum_x += uint64_t{k + 1} * *v;
            ++k;
            ++v;
        }
        if (v >= end)
            return; // no closing 0 inside the area: the record is cut off
        if (k > 0) {
            if (sum_x > UINT32_MAX) {
                ++st.bad_stripes;
            } else {
                stripe_t s{line, first, first + k - 1, static_cast<uint32_t>(sum_x), static_cast<uint32_t>(sum), k};
                add_stripe(s);
            }
        }
        pos = v + 1;
    }
}

bool decode_sn4_packet(const unsigned char* data, std::size_t* ptr) {
    const unsigned char* p = data + st.start;
    const std::size_t n = st.limit - st.start;
    *ptr = st.limit;
    if (n < 12)
        return false;
    if (xor_bytes(p, 8) != 0xAA) {
        ovx_int_log_message("Bad packet header!\n");
        return false;
    }
    const uint32_t len = be32(p + n - 4);
    if (len != n - 4) {
        ovx_int_log_message("Bad packet size! %d x %d\n", static_cast<int>(len), static_cast<int>(n) - 4);
        return false;
    }
    if (p[0] != st.prev_buttons) {
        st.prev_buttons = p[0];
        send_button_event(p[0]);
    }
    if (p[1] == 0x00) {
        for (std::size_t off = 8; off + 4 <= n - 4; off += 4)
            process_stripe_sn4(p + off);
        return true;
    }
    if (p[1] == 0x04) {
        if (len <= 16)
            return false;
        decode_grey_records(p + 12, p + n - 4);
        return true;
    }
    return false;
}

void end_frame_report() {
    if (st.bad_stripes != 0)
        ovx_int_log_message("Dropped %u corrupt stripes!\n", st.bad_stripes);
    st.bad_stripes = 0;
}

} // namespace

bool process_packet(const unsigned char* data, std::size_t* ptr, std::size_t size) {
    while (*ptr < size) {
        if (st.type == no_packet && !open_packet(data, ptr, size))
            return false;
        if (st.limit > size) {
            // Packets never straddle transfers; one that claims to is damaged.
            ovx_int_log_message("Packet of %zu bytes runs past the end of the transfer, dropped!\n", st.pktsize);
            st.type = no_packet;
            *ptr = size;
            return false;
        }
        bool frame_end = false;
        switch (st.type) {
        case 0x1C:
            frame_end = decode_stripe_packet(data, ptr);
            break;
        case 0x10:
            frame_end = decode_tir5_packet(data, ptr);
            break;
        case 0x00:
        case 0x04:
            frame_end = decode_sn4_packet(data, ptr);
            break;
        default: // configuration and status replies
            *ptr = st.limit;
            break;
        }
        if (*ptr >= st.limit)
            close_packet(ptr, size);
        if (frame_end) {
            end_frame_report();
            return true;
        }
    }
    return false;
}

void set_decoder_target(dev_found device, image_t* img) {
    st.device = device;
    st.p_img = img;
}

void reset_decoder() { st = decoder_state{}; }

} // namespace ovx::tir

extern "C" int ovx_int_read_blobs_tir(bloblist_type* blt, int min, int max, image_t* img, tir_info* info) {
    using namespace ovx::tir;
    OVX_CHECK("tir_img", blt != nullptr);
    OVX_CHECK("tir_img", img != nullptr);
    OVX_CHECK("tir_img", info != nullptr);
    set_decoder_target(info->dev_type, img);
    int transfers = 0;
    while (true) {
        if (st.read_pos >= st.data_size) {
            if (transfers == max_transfers_per_read)
                return read_no_frame;
            std::size_t transferred = 0;
            if (!ovx_int_receive_data(ovx_int_data_in_ep, ovx_int_packet.data(), ovx_int_packet.size(),
                                      &transferred, receive_timeout_ms)) {
                ovx_int_log_message("Problem reading data from USB!\n");
                return -1;
            }
            ++transfers;
            st.read_pos = 0;
            st.data_size = std::min(transferred, ovx_int_packet.size());
            // A silent camera must not hold the capture thread: the run loop may want to pause.
            if (st.data_size == 0)
                return read_no_frame;
        }
        if (process_packet(ovx_int_packet.data(), &st.read_pos, st.data_size))
            break;
    }
    return ovx_int_stripes_to_blobs(3, blt, min, max, img);
}
