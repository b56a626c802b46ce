/*
 * Turns a received datagram into a pose in millimetres and degrees, checking the length first,
 * then the decoded values, then the scaled positions.
 */
#include "drivers/udp/udp_pose_packet.h"

#include <array>
#include <cmath>
#include <cstring>

namespace ovx_udp {
namespace {

constexpr double mm_per_cm = 10.0;

} // namespace

packet_verdict read_pose_packet(const uint8_t* data, size_t size, pose_report_type* out) {
    if (data == nullptr || size != pose_packet_size)
        return packet_verdict::wrong_size;
    // Copying into the packet type needs no alignment of data; the size check above keeps the copy
    // in bounds.
    ovx_outputs::udp_packet packet{};
    std::memcpy(packet.data(), data, packet.size());
    const std::array<double, 6> v = ovx_outputs::decode_udp_pose(packet);
    for (double value : v)
        if (!std::isfinite(value))
            return packet_verdict::not_finite;
    // Ten times a finite centimetre count can still overflow.
    const double tx = v[0] * mm_per_cm, ty = v[1] * mm_per_cm, tz = v[2] * mm_per_cm;
    if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(tz))
        return packet_verdict::not_finite;
    out->reported = 1;
    // Already in millimetres: an x of 12.5 cm arrives as 125.
    out->tx = tx;
    out->ty = ty;
    out->tz = tz;
    out->yaw = v[3];
    out->pitch = v[4];
    out->roll = v[5];
    return packet_verdict::pose;
}

} // namespace ovx_udp
