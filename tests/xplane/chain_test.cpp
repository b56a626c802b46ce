// End to end: the simulated simulator loads the plug-in, which finds the real libovix (through
// OVIX_LIBS, or below the configured prefix), which starts the real tracking server on the real
// core with the scripted test camera replaying a head trajectory. The pilot's head datarefs
// must follow that trajectory, pose after pose and in order, and the server must end with the
// plug-in.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/capture/cal.h"
#include "ovix/pose.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "testing/support/build_tree.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/testcam_config.h"
#include "testing/xplane_host/xplane_host.h"
#include "tests/xplane/plugin_logs.h"

namespace {

using ovx_test::build_dir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using namespace ovx_xphost::view;

// The script: the head still at the centre (the reference when tracking is switched on), the
// trajectory at ten times its speed, then a resting pose away from the centre.
// Trajectory seconds advance 0.05 per frame. At full size the cap's blob ordering swaps two
// points from pitch 9, yaw 10, roll 7 degrees on (trajectory_frame(19, 20)) and the pose is
// wrong; half size keeps every frame unambiguous.
constexpr ovx_scene::TrajectoryScript kRun{.interval_us = 5000, .centre_frames = 600, .moving_frames = 400,
                                           .rate = 20.0, .scale = 0.5, .rest = {6.0, 15.0, 3.0, 10.0, -5.0, 20.0},
                                           .resting_frames = 4000};

// With filters off and linear curves the pose is the scene's up to the pose computation's own
// error (below 1e-4 degrees and units over this range); the margins cover float rounding.
constexpr double angle_tolerance = 0.02;        // degrees
constexpr double translation_tolerance = 2e-5;  // metres, 0.02 model units

// Linear response with unit sensitivity and no smoothing on all six axes, so the pose the
// plug-in reads is the head's true pose.
std::string identity_profile() {
    std::string text = "\n[Default]\nTitle = \"Default\"\nFilter-factor = \"0\"\n";
    struct Axis {
        const char* prefix;
        const char* limit;
    };
    for (Axis a : {Axis{"Pitch", "90"}, Axis{"Yaw", "90"}, Axis{"Roll", "90"}, Axis{"Xtranslation", "300"},
                   Axis{"Ytranslation", "300"}, Axis{"Ztranslation", "300"}}) {
        std::string p = a.prefix;
        text += p + "-enabled = \"Yes\"\n" + p + "-inverted = \"No\"\n" + p + "-deadzone = \"0.0\"\n" + p +
                "-left-curvature = \"0.5\"\n" + p + "-right-curvature = \"0.5\"\n" + p +
                "-sensitivity = \"1.0\"\n" + p + "-left-limit = \"" + a.limit + "\"\n" + p +
                "-right-limit = \"" + a.limit + "\"\n" + p + "-filter = \"0.0\"\n";
    }
    return text;
}

struct Sample {
    double psi, the, roll, x, y, z;
};

class Chain : public ::testing::TestWithParam<bool> { // true: libovix found through OVIX_LIBS
  protected:
    void SetUp() override {
        started_at_ = std::time(nullptr);
        ASSERT_FALSE(build_dir().empty());
        home_.write_config(ovx_test::testcam_cap_config(build_dir(), "Align-translations = \"no\"\n") +
                           identity_profile());
        ASSERT_NO_FATAL_FAILURE(write_script());
        setenv("OVIX_TESTDRV_SCRIPT", (home_.path() + "/camera.script").c_str(), 1);
        setenv("OVIX_LIB_DIR", (build_dir() + "/lib/testdriver/").c_str(), 1);
        unsetenv("OVIX_SERVER_PATH");
        if (GetParam())
            setenv("OVIX_LIBS", (build_dir() + "/lib/libovix.so.0").c_str(), 1);
        else
            unsetenv("OVIX_LIBS");
        host_.reset();
        host_.add_view_datarefs();
    }
    void TearDown() override {
        if (client_ != nullptr)
            dlclose(client_);
        host_.reset();
        unsetenv("OVIX_LIBS");
        unsetenv("OVIX_TESTDRV_SCRIPT");
        ovx_test::remove_plugin_logs(started_at_);
    }

    void write_script() {
        truth_ = ovx_scene::write_trajectory_script(home_.path() + "/camera.script", kRun);
        ASSERT_FALSE(truth_.empty());
    }

    // The head datarefs the plug-in writes for a pose of the head, from the captured base.
    Sample expected(const ovx_scene::head_pose& p) const {
        return {-p.yaw, p.pitch, -p.roll, base_.x + 0.001 * p.tx, base_.y + 0.001 * p.ty, base_.z + 0.001 * p.tz};
    }
    static bool matches(const Sample& a, const Sample& b) {
        return std::fabs(a.psi - b.psi) <= angle_tolerance && std::fabs(a.the - b.the) <= angle_tolerance &&
               std::fabs(a.roll - b.roll) <= angle_tolerance && std::fabs(a.x - b.x) <= translation_tolerance &&
               std::fabs(a.y - b.y) <= translation_tolerance && std::fabs(a.z - b.z) <= translation_tolerance;
    }
    Sample now() {
        return {host_.getf(head_psi), host_.getf(head_the), host_.getf(head_roll),
                host_.getf(head_x),   host_.getf(head_y),   host_.getf(head_z)};
    }
    // Loads the plug-in and waits until the tracker has come up and the plug-in has paused it.
    void start_and_idle() {
        base_ = now();
        ASSERT_EQ(host_.load(XOVIX_PLUGIN), 1);
        // The plug-in opened exactly the build's libovix: opening it again without loading finds it.
        std::string lib = build_dir() + "/lib/libovix.so.0";
        client_ = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(client_, nullptr) << "the plug-in did not load " << lib;
        auto get_state = reinterpret_cast<ovx_state_type (*)()>(dlsym(client_, "ovx_get_tracking_state"));
        get_pose_full_ = reinterpret_cast<int (*)(pose_t*)>(dlsym(client_, "ovx_get_pose_full"));
        ASSERT_NE(get_state, nullptr);
        ASSERT_NE(get_pose_full_, nullptr);
        auto limit = Clock::now() + ovx_test::deadline(15s);
        while (get_state() != PAUSED && Clock::now() < limit) {
            host_.run_frames(1);
            frame_pause();
        }
        ASSERT_EQ(get_state(), PAUSED) << "state " << get_state();
        EXPECT_TRUE(matches(now(), base_)) << "nothing moves before tracking is switched on";
    }
    uint32_t counter() {
        pose_t p{};
        return get_pose_full_(&p) == 0 ? p.counter : 0;
    }
    // Runs simulator frames until the client has published pose number n.
    bool run_until_counter(uint32_t n) {
        for (auto limit = Clock::now() + ovx_test::deadline(10s); Clock::now() < limit; frame_pause()) {
            host_.run_frames(1);
            if (counter() >= n)
                return true;
        }
        return false;
    }
    // The client's current pose, for messages.
    std::string client_pose() {
        pose_t p{};
        if (get_pose_full_(&p) != 0)
            return "no pose from the client";
        char text[300];
        std::snprintf(text, sizeof text, "client pose %u: yaw %g pitch %g roll %g t %g %g %g (raw yaw %g t %g %g %g)",
                      p.counter, p.yaw, p.pitch, p.roll, p.tx, p.ty, p.tz, p.raw_yaw, p.raw_tx, p.raw_ty, p.raw_tz);
        return text;
    }
    static void frame_pause() { std::this_thread::sleep_for(1ms); }

    ovx_xphost::Host& host_ = ovx_xphost::Host::instance();
    ovx_test::TempHome home_;
    std::vector<ovx_scene::head_pose> truth_;
    Sample base_{};
    int (*get_pose_full_)(pose_t*) = nullptr;
    void* client_ = nullptr;
    std::time_t started_at_ = 0;
};

TEST_P(Chain, HeadDatarefsFollowTheTrackedTrajectoryAndTheServerEndsWithThePlugin) {
    ASSERT_NO_FATAL_FAILURE(start_and_idle());

    uint32_t before = counter();
    host_.press_key(0x77);
    ASSERT_TRUE(run_until_counter(before + 2));

    std::size_t at = 0; // script frame of the last pose seen; poses arrive in script order
    std::size_t samples = 0;
    const std::size_t rest_start = kRun.centre_frames + kRun.moving_frames;
    double psi_min = 0, psi_max = 0;
    auto limit = Clock::now() + ovx_test::deadline(40s);
    // The resting frames all show one pose: the match stays on the first of them.
    std::size_t resting_samples = 0;
    while (resting_samples < 100 && Clock::now() < limit) {
        host_.run_frames(1);
        Sample s = now();
        std::size_t k = at;
        while (k < truth_.size() && !matches(s, expected(truth_[k])))
            ++k;
        ASSERT_LT(k, truth_.size()) << "after script frame " << at << " the head shows a pose off the trajectory: psi "
                                    << s.psi << " the " << s.the << " roll " << s.roll << " x " << s.x - base_.x
                                    << " y " << s.y - base_.y << " z " << s.z - base_.z << "; " << client_pose();
        at = k;
        ++samples;
        if (at >= rest_start)
            ++resting_samples;
        psi_min = std::min(psi_min, s.psi);
        psi_max = std::max(psi_max, s.psi);
        frame_pause();
    }
    ASSERT_EQ(resting_samples, 100u) << "the trajectory did not come through in time; reached frame " << at;
    EXPECT_GT(samples, kRun.moving_frames / 2) << "the plug-in saw the head move frame by frame";
    EXPECT_GT(psi_max - psi_min, 20.0) << "the view turned through the trajectory's yaw range";
    Sample last = now();
    EXPECT_NEAR(last.psi, -15.0, angle_tolerance);
    EXPECT_NEAR(last.the, 6.0, angle_tolerance);
    EXPECT_NEAR(last.roll, -3.0, angle_tolerance);
    EXPECT_NEAR(last.x - base_.x, 0.010, translation_tolerance);
    EXPECT_NEAR(last.y - base_.y, -0.005, translation_tolerance);
    EXPECT_NEAR(last.z - base_.z, 0.020, translation_tolerance);

    // Switching off puts the head back where it was.
    host_.press_key(0x77);
    EXPECT_TRUE(matches(now(), base_));

    dlclose(client_);
    client_ = nullptr;
    host_.unload();
    // The server was this process's child; once it has ended and been collected none is left.
    limit = Clock::now() + ovx_test::deadline(10s);
    bool children_left = true;
    while (children_left && Clock::now() < limit) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        children_left = !(pid < 0 && errno == ECHILD);
        if (children_left && pid == 0)
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(children_left) << "the tracking server outlived the plug-in";
    EXPECT_TRUE(host_.errors.empty()) << host_.errors.front();
}

// Switching on right after the tracker came up: the first pose shown must already be the
// recentred one, not a pose the tracker computed before (against the model's own frame).
TEST_P(Chain, FirstSwitchOnCentresTheView) {
    ASSERT_NO_FATAL_FAILURE(start_and_idle());
    host_.press_key(0x77);
    ovx_xphost::Dataref* the = host_.dataref(head_the);
    for (auto limit = Clock::now() + ovx_test::deadline(10s); the->writes == 0 && Clock::now() < limit; frame_pause())
        host_.run_frames(1);
    ASSERT_GT(the->writes, 0) << "no pose came through";
    Sample s = now();
    EXPECT_TRUE(matches(s, expected({}))) << "the head jumped at switch-on: psi " << s.psi << " x " << s.x - base_.x
                                   << " y " << s.y - base_.y << " z " << s.z - base_.z << "; " << client_pose();
}

INSTANTIATE_TEST_SUITE_P(FoundThrough, Chain, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                             return param_info.param ? std::string("OvixLibs") : std::string("ConfiguredPrefix");
                         });

} // namespace
