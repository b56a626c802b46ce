// `ovix udp`: the packet layout, and packets received on loopback from a real tracking run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "tests/tools/run_tool.h"
#include "tests/tools/tracking_scene.h"
#include "outputs/udp/udp_packet.h"

namespace {

using namespace ovx_tools_test;

// Decoded independently of the code under test: byte by byte, little-endian.
double le_double(const uint8_t* p) {
    // Starts at p[7], the highest byte, and shifts it up as lower ones follow, so p[0] ends
    // lowest. The bytes of 1.0 give 0x3FF0000000000000.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    // memcpy moves the bits without breaking the aliasing rules, as a pointer cast would.
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

TEST(UdpPacket, SixLittleEndianDoublesInCentimetresAndDegrees) {
    pose_t p{};
    p.tx = 12.5f;
    p.ty = -40.0f;
    p.tz = 100.0f;
    p.yaw = -10.25f;
    p.pitch = 5.5f;
    p.roll = 1.0f;
    p.raw_yaw = 99.0f; // the packet carries what applications get, not the raw pose
    ovx_outputs::udp_packet pkt = ovx_outputs::encode_udp_pose(p);
    ASSERT_EQ(pkt.size(), 48u);
    const double expected[6] = {1.25, -4.0, 10.0, -10.25, 5.5, 1.0};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(le_double(pkt.data() + 8 * i), expected[i]) << "value " << i;
    // 1.0 as an IEEE double, lowest byte first.
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(pkt.data() + 40, one, 8), 0);
    auto back = ovx_outputs::decode_udp_pose(pkt);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(back[i], expected[i]);
}

class LoopbackReceiver {
  public:
    LoopbackReceiver() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname then reads back. If the
        // set-up fails, port_ stays 0, and the test checks for that.
        a.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackReceiver() { close(fd_); }
    int port() const { return port_; }
    // Packets (their sizes and contents) until limit_ms pass without one or max arrive.
    std::vector<std::vector<uint8_t>> receive(int limit_ms, size_t max) {
        std::vector<std::vector<uint8_t>> got;
        while (got.size() < max) {
            pollfd pfd{fd_, POLLIN, 0};
            // The limit starts anew for each packet, so it bounds the silence between packets and
            // not the total time.
            if (poll(&pfd, 1, limit_ms) <= 0)
                break;
            // Larger than the 48 bytes expected, so that a packet that is too long shows up in the
            // size check instead of being cut to fit.
            std::vector<uint8_t> buf(256);
            ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
            if (n < 0)
                break;
            buf.resize(static_cast<size_t>(n));
            got.push_back(buf);
        }
        return got;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(Udp, EveryPoseArrivesAsAPacketOnLoopback) {
    ovx_test::TempHome home;
    // Bound before the program starts, so early packets wait in the socket's queue.
    LoopbackReceiver rx;
    ASSERT_GT(rx.port(), 0);
    ToolRun run{{"udp", "--host", "127.0.0.1", "--port", std::to_string(rx.port()), "--profile", "Straight",
                 "--seconds", "2"},
                write_still_scene(home)};
    // run_ovix blocks until the program ends, so it runs on another thread while this one
    // receives. The lambda refers to run, which stays alive past tool.get().
    auto tool = std::async(std::launch::async, [&] { return run_ovix(run); });
    // Ends at 100 packets or after 10 seconds of silence; the program may go on sending after
    // that.
    auto packets = rx.receive(10000, 100);
    auto r = tool.get();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GE(packets.size(), 20u) << "a still camera at 100 frames a second for 2 s";
    for (const auto& p : packets) {
        ASSERT_EQ(p.size(), 48u);
        // Values 3, 4 and 5 start at bytes 24, 32 and 40: yaw comes before pitch here, unlike in
        // the csv columns.
        EXPECT_NEAR(le_double(p.data() + 24), still_yaw, 0.05);
        EXPECT_NEAR(le_double(p.data() + 32), still_pitch, 0.05);
        EXPECT_NEAR(le_double(p.data() + 40), still_roll, 0.05);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(le_double(p.data() + 8 * i), le_double(packets[0].data() + 8 * i), 1e-3)
                << "a still head does not move";
    }
}

// Two senders, one camera: the later one shares the first one's tracker instead of opening the
// camera again, and takes the tracker over when the first one ends.
TEST(Udp, ALaterSenderSharesTheTrackerAndTakesItOverWhenTheFirstEnds) {
    ovx_test::TempHome home;
    const auto env = write_still_scene(home);
    LoopbackReceiver rx_first, rx_later;
    ToolRun first{{"udp", "--port", std::to_string(rx_first.port()), "--profile", "Straight", "--seconds", "3"}, env};
    ToolRun later{{"udp", "--port", std::to_string(rx_later.port()), "--profile", "Straight", "--seconds", "6"}, env};
    auto first_run = std::async(std::launch::async, [&] { return run_ovix(first); });
    ASSERT_EQ(rx_first.receive(10000, 1).size(), 1u) << "the first sender tracks";
    auto later_run = std::async(std::launch::async, [&] { return run_ovix(later); });
    ASSERT_EQ(rx_later.receive(10000, 1).size(), 1u) << "the later sender gets poses";
    const auto f = first_run.get();
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.err.find(" (udp) share this tracker now"), std::string::npos) << f.err;
    // The first one's tracker is gone with it: what arrives now comes from the later one's own.
    rx_later.receive(0, 1000); // what was sent before
    EXPECT_GE(rx_later.receive(10000, 20).size(), 20u) << "the later sender goes on with a tracker of its own";
    const auto l = later_run.get();
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.err.find("runs already: sharing it"), std::string::npos) << l.err;
    EXPECT_NE(l.err.find("taking the tracker over"), std::string::npos) << l.err;
}

// Senders started at the same moment still meet: one runs the tracker, the others share it.
TEST(Udp, SendersStartedTogetherShareOneTracker) {
    ovx_test::TempHome home;
    const auto env = write_still_scene(home);
    constexpr int n = 3;
    LoopbackReceiver rx[n];
    std::future<ToolResult> runs[n];
    for (int i = 0; i < n; ++i) {
        ToolRun run{{"udp", "--port", std::to_string(rx[i].port()), "--profile", "Straight", "--seconds", "2"}, env};
        runs[i] = std::async(std::launch::async, [run] { return run_ovix(run); });
    }
    int sharing = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rx[i].receive(10000, 1).size(), 1u) << "sender " << i << " sends";
        const auto r = runs[i].get();
        EXPECT_EQ(r.status, 0) << r.err;
        sharing += r.err.find("runs already: sharing it") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(sharing, n - 1) << "one tracker for all";
}

// Sharing is a service to later outputs: where its socket cannot be made (here a run-time
// directory too long for a socket's name), the sender still sends, and says what is missing.
TEST(Udp, ASenderThatCannotShareItsTrackerStillSends) {
    ovx_test::TempHome home;
    auto env = write_still_scene(home);
    const std::string runtime = home.path() + "/" + std::string(120, 'r');
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    env["XDG_RUNTIME_DIR"] = runtime;
    LoopbackReceiver rx;
    ToolRun run{{"udp", "--port", std::to_string(rx.port()), "--profile", "Straight", "--seconds", "1"}, env};
    auto tool = std::async(std::launch::async, [&] { return run_ovix(run); });
    EXPECT_EQ(rx.receive(10000, 1).size(), 1u);
    const auto r = tool.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("outputs started meanwhile cannot share this tracker"), std::string::npos) << r.err;
}

// The .invalid domain is reserved and never resolves, so the result does not depend on the
// network.
TEST(Udp, UnknownHostIsReported) {
    ovx_test::TempHome home;
    auto r = run_ovix({{"udp", "--host", "no-such-host.invalid", "--seconds", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot resolve no-such-host.invalid"), std::string::npos) << r.err;
}

} // namespace
