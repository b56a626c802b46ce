#include "drivers/udp/udp_pose_packet.h"

#include <array>
#include <cmath>
#include <cstring>

namespace ovx_udp {
namespace {

constexpr double mm_per_cm = 10.0;

// Byte by byte, so the host's own byte order never matters.
double little_endian_double(const uint8_t* in) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | in[i];
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

packet_verdict read_pose_packet(const uint8_t* data, size_t size, pose_report_type* out) {
    if (data == nullptr || size != pose_packet_size)
        return packet_verdict::wrong_size;
    std::array<double, 6> v{};
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = little_endian_double(data + 8 * i);
        if (!std::isfinite(v[i]))
            return packet_verdict::not_finite;
    }
    // Ten times a finite centimetre count can still overflow.
    const double tx = v[0] * mm_per_cm, ty = v[1] * mm_per_cm, tz = v[2] * mm_per_cm;
    if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(tz))
        return packet_verdict::not_finite;
    out->reported = 1;
    out->tx = tx;
    out->ty = ty;
    out->tz = tz;
    out->yaw = v[3];
    out->pitch = v[4];
    out->roll = v[5];
    return packet_verdict::pose;
}

} // namespace ovx_udp
