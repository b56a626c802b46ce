// The UDP input beside the `ovix` command: `ovix devices` says whether its port is free and who
// holds it, `ovix udp` refuses to send into it, and `ovix udp`'s poses come back through it.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "client/ovlib.h"
#include "testing/scene/projection.h"
#include "testing/support/build_tree.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/testcam_config.h"
#include "tests/tools/run_tool.h"
#include "tests/udp/udp_fixture.h"

namespace {

using namespace std::chrono_literals;

class UdpTools : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(ovx_test::build_dir().empty());
        setenv("OVIX_LIB_DIR", (ovx_test::build_dir() + "/lib/ovix/").c_str(), 1);
        unsetenv("OVIX_SERVER_PATH");
        port_ = ovx_udp_test::free_port();
        ASSERT_GT(port_, 0);
        const std::string why = ovx_udp_test::configure_udp_input(port_);
        ASSERT_TRUE(why.empty()) << why;
    }
    void TearDown() override {
        if (started_)
            ovx_shutdown();
    }

    ovx_test::TempHome home_;
    int port_ = -1;
    bool started_ = false;
};

// `config device udp --port N` switches an existing file to the input and keeps the rest; the
// port goes with that device only.
TEST(UdpConfig, DeviceSwitchTakesThePortAndKeepsTheProfiles) {
    ovx_test::TempHome home;
    ASSERT_EQ(ovx_udp_test::ovix({"config", "init", "--device", "tir", "--model", "clip"}), 0);
    ASSERT_EQ(ovx_udp_test::ovix({"config", "profile", "Racing"}), 0);
    std::string out;
    EXPECT_EQ(ovx_udp_test::ovix({"config", "device", "udp", "--port", "4300"}, &out), 0) << out;
    for (const auto& [section, key, value] : {std::tuple<const char*, const char*, const char*>{"Global", "Input", "Udp"},
                                              {"Udp", "Capture-device", "Udp"},
                                              {"Udp", "Port", "4300"},
                                              {"Udp", "Listen-address", "127.0.0.1"},
                                              {"Global", "Model", "Clip"},
                                              {"Racing", "Title", "Racing"}}) {
        out.clear();
        EXPECT_EQ(ovx_udp_test::ovix({"config", "get", section, key}, &out), 0) << out;
        EXPECT_EQ(out, std::string(value) + "\n") << section << " " << key;
    }
    out.clear();
    EXPECT_EQ(ovx_udp_test::ovix({"config", "init", "--force", "--device", "tir", "--model", "cap", "--port", "5"}, &out), 1);
    EXPECT_NE(out.find("--port goes with --device udp"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(ovx_udp_test::ovix({"config", "device", "udp", "--port", "70000"}, &out), 1);
    EXPECT_NE(out.find("--port needs a number from 1 to 65535"), std::string::npos) << out;
}

TEST_F(UdpTools, DevicesSaysWhetherThePortIsFreeAndWhoHoldsIt) {
    std::string out;
    EXPECT_EQ(ovx_udp_test::ovix({"devices"}, &out), 0);
    const std::string where = "configured: 127.0.0.1 port " + std::to_string(port_) + ": ";
    EXPECT_NE(out.find(where + "free"), std::string::npos) << out;
    ovx_udp_test::PortHolder holder(port_);
    ASSERT_TRUE(holder.holding());
    out.clear();
    EXPECT_EQ(ovx_udp_test::ovix({"devices"}, &out), 0);
    EXPECT_NE(out.find(where + "UDP port " + std::to_string(port_) + " is in use by udp_tools_test (pid " +
                       std::to_string(getpid()) + ")"),
              std::string::npos)
        << out;
}

// While ovix tracks from the port, `ovix devices` says so instead of calling it taken.
TEST_F(UdpTools, DevicesSaysWhenOvixItselfListens) {
    ASSERT_EQ(ovx_init("Default"), 0);
    started_ = true;
    ASSERT_TRUE(ovx_test::wait_until([] { return ovx_get_tracking_state() == RUNNING; }, 10000ms));
    std::string out;
    EXPECT_EQ(ovx_udp_test::ovix({"devices"}, &out), 0);
    EXPECT_NE(out.find("configured: 127.0.0.1 port " + std::to_string(port_) +
                       ": in use by ovix's own tracking server (pid "),
              std::string::npos)
        << out;
}

TEST_F(UdpTools, UdpOutputIntoTheConfiguredInputIsRefused) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        std::string out;
        EXPECT_EQ(ovx_udp_test::ovix({"udp", "--host", host, "--port", std::to_string(port_), "--seconds", "1"}, &out),
                  1)
            << host;
        EXPECT_NE(out.find("would come back in: the configured device [Udp] is the UDP input listening on 127.0.0.1 "
                           "port " + std::to_string(port_)),
                  std::string::npos)
            << out;
    }
    // Listening on every address of the machine, the loop closes through any of them.
    ASSERT_EQ(ovx_udp_test::ovix({"config", "set", "Udp", "Listen-address", "0.0.0.0"}), 0);
    std::string out;
    EXPECT_EQ(ovx_udp_test::ovix({"udp", "--port", std::to_string(port_), "--seconds", "1"}, &out), 1);
    EXPECT_NE(out.find("would come back in"), std::string::npos) << out;
    // Another port is no loop: tracking runs (without poses) for the second asked.
    out.clear();
    const int other = ovx_udp_test::free_port();
    EXPECT_EQ(ovx_udp_test::ovix({"udp", "--port", std::to_string(other == port_ ? other + 1 : other), "--seconds", "1"},
                                 &out),
              0)
        << out;
}

// `ovix udp` tracking a cap in another home sends to the UDP input of this one: the pose comes
// back as the first tracker measured it, every axis with its sign.
TEST_F(UdpTools, OvixUdpOutputComesBackThroughTheInput) {
    const std::string sender_home = home_.path() + "/sender";
    std::filesystem::create_directories(sender_home + "/.config/ovix");
    std::string profile = "\n[Default]\nTitle = \"Default\"\n";
    for (const char* axis : {"Pitch", "Yaw", "Roll", "Xtranslation", "Ytranslation", "Ztranslation"}) {
        const std::string a = axis;
        const std::string limit = a.find("translation") != std::string::npos ? "1000" : "180";
        profile += a + "-sensitivity = \"1\"\n" + a + "-filter = \"0\"\n" + a + "-left-limit = \"" + limit + "\"\n" +
                   a + "-right-limit = \"" + limit + "\"\n";
    }
    ovx_test::write_file(sender_home + "/.config/ovix/ovix1.conf",
                         ovx_test::testcam_cap_config(ovx_test::build_dir(), "Align-translations = \"no\"\n") + profile);
    // The cap turned and still for a second, then moved as well: the tracker's translations
    // are taken from where the cap was before it moved (no recentre happens), so the second
    // pose less the first is the move.
    ovx_scene::scene s;
    s.model = ovx_scene::default_cap();
    s.reference.center = {0.0, -120.0, 900.0};
    const ovx_scene::head_pose turned{6.0, -12.0, 4.0, 0.0, 0.0, 0.0};
    const ovx_scene::head_pose moved{6.0, -12.0, 4.0, 20.0, -15.0, 30.0};
    const std::string script = sender_home + "/cap.script";
    {
        std::ofstream out(script);
        out.precision(9);
        out << "interval 10000\n";
        for (const ovx_scene::head_pose& p : {turned, moved}) {
            const ovx_scene::projection pr = ovx_scene::project(s, p);
            ASSERT_EQ(pr.count, 3u);
            for (int n = 0; n < 100; ++n) {
                out << "frame 640 480";
                for (unsigned i = 0; i < pr.count; ++i)
                    out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
                out << '\n';
            }
        }
    }

    ASSERT_EQ(ovx_init("Default"), 0);
    started_ = true;
    ASSERT_TRUE(ovx_test::wait_until([] { return ovx_get_tracking_state() == RUNNING; }, 10000ms));
    ovx_tools_test::ToolRun run{{"udp", "--port", std::to_string(port_), "--seconds", "3"},
                                {{"HOME", sender_home},
                                 {"OVIX_LIB_DIR", ovx_test::build_dir() + "/lib/testdriver/"},
                                 {"OVIX_TESTDRV_SCRIPT", script},
                                 {"OVIX_SERVER_PATH", std::nullopt}}};
    auto sender = std::async(std::launch::async, [&] { return ovx_tools_test::run_ovix(run); });
    pose_t first{};
    const bool arrived = ovx_test::wait_until(
        [&] {
            ovx_get_pose_full(&first);
            return first.counter > 0;
        },
        15000ms);
    const ovx_tools_test::ToolResult r = sender.get();
    ASSERT_TRUE(arrived) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    pose_t last{};
    ovx_get_pose_full(&last);
    ASSERT_GE(last.counter, first.counter + 100) << "both halves of the script arrived";
    // The first tracker's own error from the cap's images; the way back adds none.
    constexpr double angle = 0.05, shift = 0.05;
    for (const pose_t* p : {&first, &last}) {
        EXPECT_NEAR(p->pitch, moved.pitch, angle);
        EXPECT_NEAR(p->yaw, moved.yaw, angle);
        EXPECT_NEAR(p->roll, moved.roll, angle);
    }
    EXPECT_NEAR(last.tx - first.tx, moved.tx, shift);
    EXPECT_NEAR(last.ty - first.ty, moved.ty, shift);
    EXPECT_NEAR(last.tz - first.tz, moved.tz, shift);
}

} // namespace
