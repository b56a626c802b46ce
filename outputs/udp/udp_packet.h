// The pose packet that other head-tracking software takes as UDP input: six little-endian
// doubles, x, y, z in centimetres, then yaw, pitch, roll in degrees.
#pragma once

#include <array>
#include <cstdint>

#include "ovix/pose.h"

namespace ovx_outputs {

constexpr int default_udp_port = 4242;
using udp_packet = std::array<uint8_t, 48>;

// From the output pose; the standard models measure in millimetres.
udp_packet encode_udp_pose(const pose_t& p);
// The six values in packet order.
std::array<double, 6> decode_udp_pose(const udp_packet& packet);

} // namespace ovx_outputs
