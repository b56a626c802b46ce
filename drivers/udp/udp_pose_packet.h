// The pose packet other head-tracking software sends over UDP, read back into ovix's pose: six
// little-endian IEEE doubles, x, y, z in centimetres, then yaw, pitch, roll in degrees. The
// exact inverse of what `ovix udp` sends, so ovix's own output read back gives the same pose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "core/capture/cal.h"
#include "outputs/udp/udp_packet.h"

namespace ovx_udp {

inline constexpr size_t pose_packet_size = std::tuple_size_v<ovx_outputs::udp_packet>;

enum class packet_verdict {
    pose,       // *out holds the pose (mm and degrees)
    wrong_size, // not 48 bytes: another protocol, or a packet cut short
    not_finite, // a NaN or an infinity among the values
};

// Reads one datagram of size bytes; *out is written only for a pose (reported set to 1).
packet_verdict read_pose_packet(const uint8_t* data, size_t size, pose_report_type* out);

} // namespace ovx_udp
