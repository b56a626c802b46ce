/*
 * Packs a pose into a datagram of six little-endian doubles, and unpacks one.
 */
#include "outputs/udp/udp_packet.h"

#include <cstring>

namespace ovx_outputs {
namespace {

// Shifting makes the byte order independent of the CPU: 1.0, bits 0x3FF0000000000000, ends in the
// bytes F0 3F.
void put_le(uint8_t* out, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double get_le(const uint8_t* in) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

udp_packet encode_udp_pose(const pose_t& p) {
    // Positions are sent as a tenth, angles unchanged: a tx of 125 goes out as 12.5.
    const double values[6] = {p.tx / 10.0, p.ty / 10.0, p.tz / 10.0, p.yaw, p.pitch, p.roll};
    udp_packet packet{};
    for (int i = 0; i < 6; ++i)
        put_le(packet.data() + 8 * i, values[i]);
    return packet;
}

// Returns the values as sent, without undoing the division: that tx stays 12.5.
std::array<double, 6> decode_udp_pose(const udp_packet& packet) {
    std::array<double, 6> v{};
    for (int i = 0; i < 6; ++i)
        v[i] = get_le(packet.data() + 8 * i);
    return v;
}

} // namespace ovx_outputs
