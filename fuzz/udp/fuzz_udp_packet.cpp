// The UDP input's packet reader on any datagram. What must hold, for every input:
// - a pose comes out exactly for 48 bytes of six finite doubles whose x, y, z stay finite in
//   millimetres, and then it is those doubles
//   (read here byte by byte, lowest first) with x, y, z times ten, in the order yaw, pitch, roll;
// - every other input is refused as of another size (not 48 bytes) or not finite, and leaves
//   the pose it was given as it was;
// - a pose that comes out is finite, so nothing downstream meets a NaN.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "drivers/udp/udp_pose_packet.h"
#include "fuzz/support/fuzz_support.h"

namespace {

double value_at(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    double d = 0.0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pose_report_type before{};
    before.pitch = 1.5;
    before.tz = -2.5;
    pose_report_type out = before;
    const ovx_udp::packet_verdict v = ovx_udp::read_pose_packet(data, size, &out);
    if (size != ovx_udp::pose_packet_size) {
        FUZZ_REQUIRE(v == ovx_udp::packet_verdict::wrong_size);
        FUZZ_REQUIRE(std::memcmp(&out, &before, sizeof out) == 0);
        return 0;
    }
    bool finite = true;
    double values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = value_at(data + 8 * i);
        finite = finite && std::isfinite(values[i]) && (i >= 3 || std::isfinite(values[i] * 10.0));
    }
    if (!finite) {
        FUZZ_REQUIRE(v == ovx_udp::packet_verdict::not_finite);
        FUZZ_REQUIRE(std::memcmp(&out, &before, sizeof out) == 0);
        return 0;
    }
    FUZZ_REQUIRE(v == ovx_udp::packet_verdict::pose);
    FUZZ_REQUIRE(out.reported == 1);
    FUZZ_REQUIRE(same(out.tx, values[0] * 10.0) && same(out.ty, values[1] * 10.0) && same(out.tz, values[2] * 10.0));
    FUZZ_REQUIRE(same(out.yaw, values[3]) && same(out.pitch, values[4]) && same(out.roll, values[5]));
    FUZZ_REQUIRE(std::isfinite(out.tx) && std::isfinite(out.ty) && std::isfinite(out.tz));
    return 0;
}
