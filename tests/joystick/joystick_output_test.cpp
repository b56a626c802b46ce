// The joystick as a game sees it: its description (what udev and SDL classify it by) and the
// value of each axis after each report, for the limits of a profile set up with `ovix config`.
#include <gtest/gtest.h>

#include <linux/input.h>

#include <cerrno>
#include <string>

#include "outputs/joystick/joystick_output.h"
#include "testing/fakeevdev/fake_uinput.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "tests/tools/run_tool.h"
#include "tools/ovix/profile_check.h"
#include "tools/ovix/profile_limits.h"

namespace {

namespace fake = ovx_fakeevdev::uinput;
using ovx_outputs::JoystickOutput;
using ovx_outputs::TrackerState;

// What EVIOCGABS answers for each axis now: the last report's values, or the description's
// before any report.
std::map<unsigned, int> abs_now(const fake::Device& d) {
    if (!d.reports.empty())
        return d.reports.back().abs;
    std::map<unsigned, int> m;
    for (const auto& [code, info] : d.description.absinfo)
        m[code] = info.value;
    return m;
}

fake::Device only_device() {
    auto devs = fake::devices();
    EXPECT_EQ(devs.size(), 1u);
    return devs.empty() ? fake::Device{} : devs.front();
}

// The user's path: `ovix config init`, then limits changed with `ovix config set`; the limits
// the joystick gets are read from that file as `ovix joystick` reads them.
class ProfileJoystick : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        setenv("OVIX_V4L_DEV_DIR", home_.path().c_str(), 1); // no webcam for the profile check
        config({"init", "--device", "webcam", "--id", "testcam0", "--model", "cap"});
        const std::pair<const char*, const char*> limits[] = {
            {"Yaw-left-limit", "30"},          {"Yaw-right-limit", "60"},
            {"Pitch-left-limit", "20"},        {"Pitch-right-limit", "40"},
            {"Roll-left-limit", "15"},         {"Roll-right-limit", "15"},
            {"Xtranslation-left-limit", "100"}, {"Xtranslation-right-limit", "50"},
            {"Ytranslation-left-limit", "80"},  {"Ytranslation-right-limit", "80"},
            {"Ztranslation-left-limit", "200"}, // Ztranslation-right-limit stays at Default's 1 mm
        };
        for (const auto& [key, value] : limits)
            config({"set", "Default", key, value});
        ASSERT_EQ(ovix_cli::check_profile("Default", false), "");
        std::string error;
        ASSERT_TRUE(ovix_cli::read_profile_limits("Default", &limits_, &error)) << error;
    }
    void TearDown() override { unsetenv("OVIX_V4L_DEV_DIR"); }

    void config(std::vector<std::string> args) {
        args.insert(args.begin(), "config");
        auto r = ovx_tools_test::run_ovix({args});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    ovx_test::TempHome home_;
    ovx_outputs::ProfileLimits limits_{};
};

TEST_F(ProfileJoystick, LimitsAreTheProfilesAsConfigured) {
    using ovx_outputs::PoseAxis;
    auto at = [&](PoseAxis a) { return limits_[static_cast<size_t>(a)]; };
    EXPECT_FLOAT_EQ(at(PoseAxis::yaw).left, 30.0f);
    EXPECT_FLOAT_EQ(at(PoseAxis::yaw).right, 60.0f);
    EXPECT_FLOAT_EQ(at(PoseAxis::pitch).left, 20.0f);
    EXPECT_FLOAT_EQ(at(PoseAxis::pitch).right, 40.0f);
    EXPECT_FLOAT_EQ(at(PoseAxis::x).left, 100.0f);
    EXPECT_FLOAT_EQ(at(PoseAxis::z).right, 1.0f);
}

TEST_F(ProfileJoystick, EachAxisReadsBackWithItsRangeAndValue) {
    JoystickOutput joystick(limits_);
    std::string why;
    ASSERT_TRUE(joystick.open(&why)) << why;
    joystick.state_changed(TrackerState::running, "");

    // Every axis: -32767 .. 32767, centred at rest, no dead band of the device's own.
    fake::Device d = only_device();
    for (unsigned code : {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ}) {
        ASSERT_EQ(d.description.absinfo.count(code), 1u) << "axis " << code;
        const input_absinfo& a = d.description.absinfo.at(code);
        EXPECT_EQ(a.minimum, -32767) << code;
        EXPECT_EQ(a.maximum, 32767) << code;
        EXPECT_EQ(a.value, 0) << code;
        EXPECT_EQ(a.flat, 0) << code;
        EXPECT_EQ(a.fuzz, 0) << code;
    }

    struct Case {
        const char* what;
        float pitch, yaw, roll, x, y, z;
        int abs_x, abs_y, abs_z, abs_rx, abs_ry, abs_rz;
    };
    // Axis directions: X right (ovix's yaw grows to the left), Y down (pitch and y grow
    // upward), Z roll to the right, RX x right, RZ z back.
    const Case cases[] = {
        {"rest", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"each right limit", 40, 60, 15, 50, 80, 1, -32767, -32767, -32767, 32767, -32767, 32767},
        {"each left limit", -20, -30, -15, -100, -80, -200, 32767, 32767, 32767, -32767, 32767, -32767},
        {"halfway", 20, 30, -7.5f, -50, 40, -100, -16384, -16384, 16384, -16384, -16384, -16384},
        {"halfway on the other side", -10, -15, 7.5f, 25, -40, 0.5f, 16384, 16384, -16384, 16384, 16384, 16384},
        {"beyond the limits", 90, -100, 40, 500, -300, 50, 32767, -32767, -32767, 32767, 32767, 32767},
        {"back at rest", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        pose_t p{};
        p.pitch = c.pitch;
        p.yaw = c.yaw;
        p.roll = c.roll;
        p.tx = c.x;
        p.ty = c.y;
        p.tz = c.z;
        ++p.counter;
        joystick.publish(p);
        auto v = abs_now(only_device());
        EXPECT_EQ(v[ABS_X], c.abs_x) << c.what << ": yaw";
        EXPECT_EQ(v[ABS_Y], c.abs_y) << c.what << ": pitch";
        EXPECT_EQ(v[ABS_Z], c.abs_z) << c.what << ": roll";
        EXPECT_EQ(v[ABS_RX], c.abs_rx) << c.what << ": x";
        EXPECT_EQ(v[ABS_RY], c.abs_ry) << c.what << ": y";
        EXPECT_EQ(v[ABS_RZ], c.abs_rz) << c.what << ": z";
    }
    // A game gets one report per pose that moved an axis: rest to rest sends nothing.
    EXPECT_EQ(only_device().reports.size(), 6u);
    EXPECT_EQ(only_device().dropped, 0);
    joystick.close();
}

TEST_F(ProfileJoystick, ATrackerThatStopsOrFailsLeavesTheAxesCentred) {
    for (TrackerState end : {TrackerState::stopped, TrackerState::error}) {
        fake::reset();
        JoystickOutput joystick(limits_);
        std::string why;
        ASSERT_TRUE(joystick.open(&why)) << why;
        joystick.state_changed(TrackerState::running, "");
        pose_t p{};
        p.yaw = 30;
        p.tx = -20;
        p.counter = 1;
        joystick.publish(p);
        ASSERT_EQ(abs_now(only_device())[ABS_X], -16384);
        joystick.state_changed(end, "no frames");
        for (const auto& [code, value] : abs_now(only_device()))
            EXPECT_EQ(value, 0) << "axis " << code << " after state " << static_cast<int>(end);
        joystick.close();
        EXPECT_TRUE(only_device().destroyed);
    }
}

TEST_F(ProfileJoystick, ClosingCentresAndRemovesTheDevice) {
    JoystickOutput joystick(limits_);
    std::string why;
    ASSERT_TRUE(joystick.open(&why)) << why;
    pose_t p{};
    p.pitch = 40;
    p.counter = 1;
    joystick.publish(p);
    joystick.close();
    fake::Device d = only_device();
    EXPECT_TRUE(d.destroyed);
    EXPECT_EQ(abs_now(d)[ABS_Y], 0);
}

// A limit changed while the joystick runs (the window's curves, `ovix config set`) rescales it.
TEST_F(ProfileJoystick, FollowsLimitsChangedWhileItRuns) {
    ovix_cli::ProfileLimitsWatcher watcher(home_.config_file(), "Default");
    JoystickOutput joystick(limits_, [&](ovx_outputs::ProfileLimits* l) { return watcher.changed(l); });
    std::string why;
    ASSERT_TRUE(joystick.open(&why)) << why;
    joystick.state_changed(TrackerState::running, "");
    pose_t p{};
    p.yaw = 30; // half of the right limit, 60
    p.counter = 1;
    joystick.publish(p);
    ASSERT_EQ(abs_now(only_device())[ABS_X], -16384);
    joystick.tick();
    config({"set", "Default", "Yaw-right-limit", "40"});
    EXPECT_TRUE(ovx_test::wait_until(
        [&] {
            joystick.tick();
            ++p.counter;
            joystick.publish(p);
            return abs_now(only_device())[ABS_X] == -24575; // three quarters of 40
        },
        std::chrono::milliseconds(5000), std::chrono::milliseconds(20)))
        << "X is " << abs_now(only_device())[ABS_X];
    joystick.close();
}

// Classification by the rules udev's input_id applies (and SDL and Steam Input follow): ABS_X
// and ABS_Y plus joystick axes or buttons make a joystick; a mouse button would make a mouse,
// a gamepad button a gamepad whose Z axes are read as triggers, and no key at all an
// accelerometer.
TEST(JoystickDevice, IsClassifiedAsAJoystick) {
    fake::reset();
    JoystickOutput joystick(ovx_outputs::ProfileLimits{});
    std::string why;
    ASSERT_TRUE(joystick.open(&why)) << why;
    EXPECT_EQ(joystick.devnode(), only_device().devnode);
    const ovx_fakeevdev::Description d = only_device().description;
    EXPECT_EQ(d.name, "ovix head tracker");
    EXPECT_TRUE(d.has(EV_ABS, ABS_X) && d.has(EV_ABS, ABS_Y));
    EXPECT_TRUE(d.has(EV_ABS, ABS_RX) || d.has(EV_ABS, ABS_RY) || d.has(EV_ABS, ABS_RZ));
    std::set<unsigned> keys;
    for (const auto& [type, code] : d.codes)
        if (type == EV_KEY)
            keys.insert(code);
    EXPECT_EQ(keys, std::set<unsigned>{BTN_TRIGGER}) << "one joystick button, nothing else";
    for (unsigned k : keys) {
        EXPECT_FALSE(k >= BTN_MOUSE && k < BTN_JOYSTICK) << "mouse button " << k;
        EXPECT_FALSE(k >= BTN_GAMEPAD && k < BTN_DIGI) << "gamepad button " << k;
    }
    EXPECT_EQ(d.types.count(EV_REL), 0u) << "relative axes belong to a mouse";
    EXPECT_NE(d.vendor, 0);
    EXPECT_NE(d.product, 0);
    joystick.close();

    // The same ids every time: games and Steam keep bindings by them.
    JoystickOutput again(ovx_outputs::ProfileLimits{});
    ASSERT_TRUE(again.open(&why)) << why;
    const ovx_fakeevdev::Description d2 = fake::devices().back().description;
    EXPECT_EQ(std::tie(d2.bustype, d2.vendor, d2.product, d2.version),
              std::tie(d.bustype, d.vendor, d.product, d.version));
    again.close();
}

TEST(JoystickDevice, UinputFailuresSayWhatToDo) {
    struct Case {
        int error;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {-ENOENT,
         {"/dev/uinput is missing", "sudo modprobe uinput", "/etc/modules-load.d/",
          "/usr/lib/udev/rules.d/60-ovix-uinput.rules"}},
        {-EACCES,
         {"no permission to open /dev/uinput", "/usr/lib/udev/rules.d/60-ovix-uinput.rules", "log out and in again"}},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::fail_creation(c.error);
        JoystickOutput joystick(ovx_outputs::ProfileLimits{});
        std::string why;
        EXPECT_FALSE(joystick.open(&why));
        for (const std::string& s : c.said)
            EXPECT_NE(why.find(s), std::string::npos) << "error " << c.error << ": " << why << "\nlacks: " << s;
        EXPECT_EQ(fake::creation_attempts(), 1);
        joystick.publish(pose_t{}); // harmless after a failed open
        joystick.close();
        EXPECT_TRUE(fake::devices().empty());
    }
    fake::reset();
}

} // namespace
