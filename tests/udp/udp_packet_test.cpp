// The packet reader of the UDP input: units, order and byte order of the six values, what it
// refuses, and that it reads exactly what `ovix udp` writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "drivers/udp/udp_pose_packet.h"
#include "outputs/udp/udp_packet.h"

namespace {

using ovx_udp::packet_verdict;
using ovx_udp::read_pose_packet;

// Written independently of the code under test: lowest byte first.
std::vector<uint8_t> packet(const std::vector<double>& values) {
    std::vector<uint8_t> out;
    for (double v : values) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return out;
}

TEST(UdpPosePacket, CentimetresBecomeMillimetresAndTheAnglesComeInYawPitchRollOrder) {
    const std::vector<uint8_t> p = packet({1.25, -4.0, 10.5, -10.25, 5.5, 1.0});
    pose_report_type r{};
    ASSERT_EQ(read_pose_packet(p.data(), p.size(), &r), packet_verdict::pose);
    EXPECT_EQ(r.reported, 1u);
    EXPECT_DOUBLE_EQ(r.tx, 12.5);
    EXPECT_DOUBLE_EQ(r.ty, -40.0);
    EXPECT_DOUBLE_EQ(r.tz, 105.0);
    EXPECT_DOUBLE_EQ(r.yaw, -10.25);
    EXPECT_DOUBLE_EQ(r.pitch, 5.5);
    EXPECT_DOUBLE_EQ(r.roll, 1.0);
}

TEST(UdpPosePacket, OtherSizesAndValuesThatAreNotFiniteAreRefusedAndLeaveThePose) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<uint8_t> good = packet({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        packet_verdict verdict;
    };
    std::vector<Case> cases = {
        {"empty", {}, packet_verdict::wrong_size},
        {"one byte short", {good.begin(), good.end() - 1}, packet_verdict::wrong_size},
        {"one byte long", good, packet_verdict::wrong_size},
        {"two poses", good, packet_verdict::wrong_size},
        {"seven doubles", packet({1, 2, 3, 4, 5, 6, 7}), packet_verdict::wrong_size},
    };
    // Finite in centimetres, beyond a double in millimetres.
    cases.push_back({"overflows in mm", packet({0, -1.7e308, 0, 0, 0, 0}), packet_verdict::not_finite});
    cases[2].bytes.push_back(0);
    cases[3].bytes.insert(cases[3].bytes.end(), good.begin(), good.end());
    for (int i = 0; i < 6; ++i)
        for (double bad : {nan, inf, -inf}) {
            std::vector<double> v = {1, 2, 3, 4, 5, 6};
            v[i] = bad;
            cases.push_back({"not finite", packet(v), packet_verdict::not_finite});
        }
    for (const Case& c : cases) {
        pose_report_type r{};
        r.yaw = 77.0;
        EXPECT_EQ(read_pose_packet(c.bytes.data(), c.bytes.size(), &r), c.verdict) << c.what;
        EXPECT_EQ(r.reported, 0u) << c.what;
        EXPECT_EQ(r.yaw, 77.0) << c.what;
    }
    pose_report_type r{};
    EXPECT_EQ(read_pose_packet(nullptr, 48, &r), packet_verdict::wrong_size);
}

// The input reads ovix's own UDP output back as the pose it sent, every axis with its sign.
TEST(UdpPosePacket, ReadsBackExactlyWhatOvixUdpSends) {
    const float poses[][6] = {{5.5f, -10.25f, 1.0f, 12.5f, -40.0f, 100.0f},
                              {-33.3f, 89.9f, -179.5f, -0.01f, 0.02f, -333.33f},
                              {0.001f, -0.002f, 0.003f, 999.9f, -999.9f, 0.0f}};
    for (const auto& v : poses) {
        pose_t sent{};
        sent.pitch = v[0];
        sent.yaw = v[1];
        sent.roll = v[2];
        sent.tx = v[3];
        sent.ty = v[4];
        sent.tz = v[5];
        const ovx_outputs::udp_packet bytes = ovx_outputs::encode_udp_pose(sent);
        pose_report_type r{};
        ASSERT_EQ(read_pose_packet(bytes.data(), bytes.size(), &r), packet_verdict::pose);
        // The pipeline stores floats: the round trip must give the very floats sent.
        EXPECT_EQ(static_cast<float>(r.pitch), sent.pitch);
        EXPECT_EQ(static_cast<float>(r.yaw), sent.yaw);
        EXPECT_EQ(static_cast<float>(r.roll), sent.roll);
        EXPECT_EQ(static_cast<float>(r.tx), sent.tx);
        EXPECT_EQ(static_cast<float>(r.ty), sent.ty);
        EXPECT_EQ(static_cast<float>(r.tz), sent.tz);
    }
}

} // namespace
