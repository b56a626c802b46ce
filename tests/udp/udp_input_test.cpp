// The UDP input end to end: opentrack packets sent on loopback reach an application through
// the real tracking server, libudp and libovix, set up with the commands a user types.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "client/ovlib.h"
#include "testing/support/build_tree.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "tests/udp/udp_fixture.h"

namespace {

using namespace std::chrono_literals;
using ovx_udp_test::Pose;

// Both tolerances leave ample room for float rounding: near 250 neighbouring floats are about
// 0.000015 apart.
constexpr double angle_tolerance = 0.01; // degrees
constexpr double shift_tolerance = 0.01; // mm

class UdpInput : public ::testing::Test {
  protected:
    // Runs before each test with a fresh home_. A failed ASSERT here makes gtest skip the test
    // body, while TearDown still runs. The port must be known before configure_udp_input writes it
    // to the configuration, and the server is not started yet, so a test can still change settings
    // first.
    void SetUp() override {
        ASSERT_FALSE(ovx_test::build_dir().empty());
        setenv("OVIX_LIB_DIR", (ovx_test::build_dir() + "/lib/ovix/").c_str(), 1);
        unsetenv("OVIX_SERVER_PATH"); // the server of the build, through PREFIX
        // Log slots of this test's own, so tests running beside it cannot take them all.
        const std::string logs = home_.path() + "/logs";
        ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
        setenv("OVIX_LOG_DIR", logs.c_str(), 1);
        port_ = ovx_udp_test::free_port();
        ASSERT_GT(port_, 0);
        const std::string why = ovx_udp_test::configure_udp_input(port_);
        ASSERT_TRUE(why.empty()) << why;
    }
    void TearDown() override {
        // Also reached when an assertion ended the test early; tests that never initialised, or
        // already shut down themselves, leave started_ false.
        if (started_)
            ovx_shutdown();
        unsetenv("OVIX_LOG_DIR");
    }
    void start() {
        ASSERT_EQ(ovx_init("Default"), 0);
        // Set before the wait, so a server that never reaches RUNNING is still shut down in
        // TearDown.
        started_ = true;
        ASSERT_TRUE(ovx_test::wait_until([] { return ovx_get_tracking_state() == RUNNING; }, 10000ms))
            << "state " << ovx_get_tracking_state() << ", reason " << reason();
    }
    static std::string reason() {
        std::array<char, 512> text{};
        // A failing call and a reason of no text both give an empty string, which the tests read
        // as nothing to report.
        return ovx_get_reason(text.data(), text.size()) == 0 ? text.data() : "";
    }
    static pose_t pose() {
        // Zeroed first, so the counter reads 0 if the call fills nothing in.
        pose_t p{};
        ovx_get_pose_full(&p);
        return p;
    }
    // Sends p and waits for the pose it makes (a counter past `after`).
    bool deliver(const Pose& p, uint32_t after, pose_t* got) {
        if (!sender_.send(port_, ovx_udp_test::packet_of(p)))
            return false;
        return ovx_test::wait_until(
            [&] {
                *got = pose();
                // Any change ends the wait, not just an increase of one, so callers compare the
                // counter themselves to catch extra poses. Each poll overwrites *got, which
                // therefore holds the latest pose read even after a timeout.
                return got->counter != after;
            },
            5000ms);
    }
    static void expect_near(const pose_t& got, const Pose& want, const std::string& what) {
        EXPECT_NEAR(got.pitch, want.pitch, angle_tolerance) << what;
        EXPECT_NEAR(got.yaw, want.yaw, angle_tolerance) << what;
        EXPECT_NEAR(got.roll, want.roll, angle_tolerance) << what;
        EXPECT_NEAR(got.tx, want.tx, shift_tolerance) << what;
        EXPECT_NEAR(got.ty, want.ty, shift_tolerance) << what;
        EXPECT_NEAR(got.tz, want.tz, shift_tolerance) << what;
    }
    // The tracking server's log file, known while it runs.
    static std::string log_file() {
        std::array<char, 4096> path{};
        return ovx_get_log_file(path.data(), path.size()) == 0 ? path.data() : "";
    }

    ovx_test::TempHome home_;
    ovx_udp_test::Sender sender_;
    int port_ = -1;
    bool started_ = false;
};

TEST_F(UdpInput, ConfigInitWritesPortAndTheLoopbackAddress) {
    std::string out;
    EXPECT_EQ(ovx_udp_test::ovix({"config", "get", "Udp", "Port"}, &out), 0);
    // Equality also shows that the command printed nothing else, as out collects its error output
    // too.
    EXPECT_EQ(out, std::to_string(port_) + "\n");
    out.clear();
    EXPECT_EQ(ovx_udp_test::ovix({"config", "get", "Udp", "Listen-address"}, &out), 0);
    EXPECT_EQ(out, "127.0.0.1\n") << "other machines reach the input only when the user says so";
    out.clear();
    EXPECT_EQ(ovx_udp_test::ovix({"config", "check"}, &out), 0) << out;
}

TEST_F(UdpInput, AScriptedTrajectoryArrivesWithinAHundredthOfADegreeAndOfAMillimetre) {
    start();
    // The baseline for the first deliver; after that each step waits for a counter past the one it
    // last saw, so one packet is in flight at a time.
    uint32_t counter = pose().counter;
    double worst_angle = 0, worst_shift = 0;
    constexpr int steps = 60;
    for (int i = 0; i < steps; ++i) {
        // Runs from 0 to 5.9. Step 0 sends pitch 0.123, yaw -0.456, roll 25, tx 0.0789, ty -60 and
        // tz -3.21.
        const double t = i / 10.0;
        // Every axis moves, through both signs, with values no float rounds to a round number.
        const Pose p{35.0 * std::sin(1.3 * t) + 0.123, 80.0 * std::sin(t) - 0.456, 25.0 * std::cos(0.7 * t),
                     120.0 * std::sin(0.9 * t) + 0.0789, -60.0 * std::cos(1.1 * t), 250.0 * std::sin(0.5 * t) - 3.21};
        pose_t got{};
        ASSERT_TRUE(deliver(p, counter, &got)) << "step " << i << ": no pose; reason " << reason();
        EXPECT_EQ(got.counter, counter + 1) << "one packet, one pose";
        counter = got.counter;
        expect_near(got, p, "step " + std::to_string(i));
        worst_angle = std::max({worst_angle, std::fabs(got.pitch - p.pitch), std::fabs(got.yaw - p.yaw),
                                std::fabs(got.roll - p.roll)});
        worst_shift = std::max({worst_shift, std::fabs(got.tx - p.tx), std::fabs(got.ty - p.ty),
                                std::fabs(got.tz - p.tz)});
        EXPECT_EQ(got.held, 0);
    }
    // Printed for information only; the limits are enforced by expect_near at each step.
    std::printf("[ measured ] %d poses: worst %.6f degrees, %.6f mm\n", steps, worst_angle, worst_shift);
}

TEST_F(UdpInput, MalformedPacketsChangeNothingAndAreCounted) {
    start();
    const Pose before{5, -10, 3, 12, -7, 30};
    pose_t got{};
    ASSERT_TRUE(deliver(before, pose().counter, &got)) << reason();
    const uint32_t counter = got.counter;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<uint8_t> good = ovx_udp_test::packet_of({1, 2, 3, 4, 5, 6});
    // Sizes of 0, 47, 49 and 96 bytes. The empty one must stay first, because the log is checked
    // below for the 0-byte line and for the absence of a 47-byte one.
    const std::vector<std::vector<uint8_t>> wrong_size = {
        {}, std::vector<uint8_t>(good.begin(), good.end() - 1), [&] { auto b = good; b.push_back(0); return b; }(),
        [&] { auto b = good; b.insert(b.end(), good.begin(), good.end()); return b; }()};
    // The bad value sits in the first, the last and the fourth slot, that is x, roll and yaw, each
    // packet having the right size of 48 bytes.
    const std::vector<std::vector<uint8_t>> not_finite = {
        ovx_udp_test::packet_of_values({nan, 0, 0, 0, 0, 0}), ovx_udp_test::packet_of_values({0, 0, 0, 0, 0, inf}),
        ovx_udp_test::packet_of_values({0, 0, 0, -inf, 0, 0})};
    for (const auto& p : wrong_size)
        ASSERT_TRUE(sender_.send(port_, p));
    for (const auto& p : not_finite)
        ASSERT_TRUE(sender_.send(port_, p));
    // Differs from before on every axis, so a pose left over from the first packet can't pass
    // expect_near.
    const Pose after{-4, 20, -6, -15, 9, -40};
    // Uses the counter from before the malformed packets. Had one of them made a pose, this wait
    // could end on that pose and fail the comparison, or end on the good one with the counter too
    // high.
    ASSERT_TRUE(deliver(after, counter, &got)) << reason();
    EXPECT_EQ(got.counter, counter + 1) << "the malformed packets made no pose";
    expect_near(got, after, "the first good packet after them");
    std::string file;
    // The path has to be fetched before ovx_shutdown, as it is available only while the server
    // runs.
    ASSERT_TRUE(ovx_test::wait_until([&] { return !(file = log_file()).empty(); }, 5000ms));
    ovx_shutdown();
    // Keeps TearDown from shutting down a second time.
    started_ = false;
    // The totals are looked for after the shutdown, and polled because the line may reach the file
    // a little later.
    const bool counted = ovx_test::wait_until(
        [&] { return ovx_test::read_file(file).find("packets dropped") != std::string::npos; }, 5000ms);
    const std::string log = ovx_test::read_file(file);
    ASSERT_TRUE(counted) << log;
    // The two poses are before and after; the drops are the 4 entries of wrong_size plus the 3 of
    // not_finite.
    EXPECT_NE(log.find("2 poses received, 7 packets dropped (4 of another size, 3 not finite)"), std::string::npos)
        << log;
    // Logged once per kind, not once per packet.
    EXPECT_NE(log.find("dropped a packet of 0 bytes (a pose is 48)"), std::string::npos) << log;
    EXPECT_EQ(log.find("dropped a packet of 47 bytes"), std::string::npos) << log;
}

TEST_F(UdpInput, SilenceGivesTheNoFramesNoticeAndAPacketTakesItBack) {
    // Taken before start(), so the time measured below includes the server's startup and can only
    // be longer than the silence itself.
    const auto started = std::chrono::steady_clock::now();
    start();
    const std::string notice = "no frames from the UDP input on 127.0.0.1 port " + std::to_string(port_);
    ASSERT_TRUE(ovx_test::wait_until([&] { return reason().find(notice) != std::string::npos; }, 6000ms))
        << "reason: " << reason();
    // Load only delays the notice: it never comes before the input was silent for about 2 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
    pose_t got{};
    ASSERT_TRUE(deliver({1, 2, 3, 4, 5, 6}, pose().counter, &got));
    // The notice must clear after a single packet, with no restart in between.
    EXPECT_TRUE(ovx_test::wait_until([&] { return reason().empty(); }, 3000ms)) << reason();
}

TEST_F(UdpInput, APortInUseIsRefusedNamingWhoHoldsIt) {
    // Must be bound before ovx_init so that the server finds the port taken. It is held until the
    // test body ends.
    ovx_udp_test::PortHolder holder(port_);
    ASSERT_TRUE(holder.holding());
    // Initialising succeeds even though the port is taken; the refusal shows up later in the
    // reason. That is why this test doesn't call start(), which would wait for RUNNING.
    ASSERT_EQ(ovx_init("Default"), 0);
    started_ = true;
    const std::string want = "UDP port " + std::to_string(port_) + " is in use by ";
    ASSERT_TRUE(ovx_test::wait_until([&] { return reason().find(want) != std::string::npos; }, 10000ms))
        << reason();
    // The holder's socket belongs to this very process, so the pid named must be the test's own.
    EXPECT_NE(reason().find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << reason();
    EXPECT_NE(reason().find("ovix config set Udp Port"), std::string::npos) << reason();
}

TEST_F(UdpInput, AnAddressNotOfThisMachineIsRefusedSayingSo) {
    // 192.0.2.0/24 is kept for documentation: no machine has it.
    ASSERT_EQ(ovx_udp_test::ovix({"config", "set", "Udp", "Listen-address", "192.0.2.7"}), 0);
    ASSERT_EQ(ovx_init("Default"), 0);
    started_ = true;
    ASSERT_TRUE(ovx_test::wait_until(
        [&] { return reason().find("Listen-address 192.0.2.7 is not an address of this machine") != std::string::npos; },
        10000ms))
        << reason();
}

} // namespace
