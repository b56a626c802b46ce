// The whole chain from a host's view: ovx_int_init with the test driver library delivering a
// synthetic head trajectory, poses read and post-processed through the Default profile,
// recentre, suspend, wake-up and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/axes/axis.h"
#include "core/entry/ovlib_int.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "testing/scene/trajectory.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "testing/support/log_capture.h"
#include "tests/entry/scene_source.h"

namespace {

using namespace std::chrono_literals;
using ovx_test::LogCapture;
using ovx_entry_test::SceneSource;
using ovx_scene::head_pose;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto k_shutdown_bound = 300ms; // instrumented threads start and join more slowly
#else
constexpr auto k_shutdown_bound = 100ms;
#endif

// Raw pose against the scene's truth. The reconstruction's own accuracy is the pose module's
// concern; these bounds hold for the cap at 80 cm over the whole trajectory.
constexpr float k_angle_tol = 0.1f; // degrees
// Both bounds apply to the raw pose as they stand. For curve output they are first multiplied by
// sensitivity(): a pitch may be off by 5.0 x 0.1 = 0.5, a TZ by 2.0 x 0.5 = 1.0.
constexpr float k_trans_tol = 0.5f; // model units

// Straight Default curves: the output is sensitivity x raw up to the limit, so an error in the
// raw value grows by at most the sensitivity.
float sensitivity(axis_t id)
{
    switch (id) {
    case ROLL: return 1.5f;
    case TZ: return 2.0f;
    default: return 5.0f;
    }
}

// Runs the core in this process against the test driver. The core's callbacks fill the three
// vectors while a test body may be reading them, so mutex_ guards each access.
class EndToEnd : public ::testing::Test {
  protected:
    // The variable must be set before the first ovx_int_init(), because the core finds its driver
    // library through it. The final 1 replaces a value inherited from the environment.
    static void SetUpTestSuite() { ::setenv("OVIX_LIB_DIR", OVIX_TESTDRIVER_DIR, 1); }

    void SetUp() override
    {
        home_.write_config("[Global]\nInput = \"Cam\"\nModel = \"Cap1\"\n"
                           "Align-translations = \"no\"\n\n"
                           "[Cam]\nCapture-device = \"Webcam\"\nCapture-device-id = \"testcam\"\n\n"
                           "[Cap1]\nModel-type = \"Cap\"\nCap-X = \"130\"\nCap-Y = \"80\"\n"
                           "Cap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n");
        ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
        // Without this a later test in the same process could run on with the model set up for an
        // earlier one.
        ovx_int_announce_model_change();
        // Tests compare the driver's counters with absolute values, such as one pause call or 31
        // delivered frames, so each test has to start from a reset driver.
        ovx_testdrv_reset();
        source_.install();
        ovx_int_register_cbk(&EndToEnd::on_frame, this, &EndToEnd::on_status, this);
        ovx_int_init_axes(&axes_, "Default");
        ASSERT_NE(axes_, nullptr);
    }

    void TearDown() override
    {
        // Shutdown comes first, so that the run is over before the callbacks, the frame source and
        // the axes it uses are taken away. The result is ignored because several tests have
        // already shut the core down themselves.
        ovx_int_shutdown();
        ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
        ovx_testdrv_set_source(nullptr, nullptr);
        ovx_int_close_axes(&axes_);
        ovx_int_free_prefs();
    }

    static void on_frame(frame_type* frame, void* param)
    {
        auto* self = static_cast<EndToEnd*>(param);
        pose_t pose{};
        // Reading the pose inside the callback records what a host would see at that moment.
        // NewFrameCallbackRunsOncePerFrameAfterItsPose relies on this to show that the pose is
        // stored before the callback runs.
        ovx_int_get_camera_update(&pose);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->frame_counters_.push_back(frame->counter);
            self->pose_counters_.push_back(pose.counter);
        }
        // Called last, so both counters are already recorded when the source learns that the frame
        // is finished.
        self->source_.frame_done();
    }

    static void on_status(void* param)
    {
        auto* self = static_cast<EndToEnd*>(param);
        std::lock_guard<std::mutex> lock(self->mutex_);
        // The callback is not handed a state, so it records the one current when it runs.
        self->states_.push_back(ovx_int_get_tracking_state());
    }

    static bool wait_state(ovx_state_type want, std::chrono::milliseconds timeout = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + ovx_test::deadline(timeout);
        // Polls the current state only, so a state that lasts less than the 100 us pause can be
        // missed. Use saw_state() for one that passes quickly.
        while (ovx_int_get_tracking_state() != want) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(100us);
        }
        return true;
    }

    void start()
    {
        // A return of 0 only means that the run was launched; tracking comes up afterwards, hence
        // the wait. A fatal assertion in this helper returns from the helper, not from the calling
        // test.
        ASSERT_EQ(ovx_int_init(), 0);
        ASSERT_TRUE(wait_state(RUNNING));
    }

    // Makes the pose the reference.
    void recentre_at(const head_pose& pose)
    {
        // The request has to precede the frame: the core takes the next pose it computes as the
        // reference, and step() supplies that pose.
        ovx_int_recenter();
        ASSERT_TRUE(source_.step(pose));
    }

    pose_t read_pose()
    {
        pose_t pose{};
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_EQ(ovx_int_get_camera_update(&pose), 0);
        return pose;
    }

    // Searches the whole history, so a state that has since been replaced still counts.
    bool saw_state(ovx_state_type s)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(states_.begin(), states_.end(), s) != states_.end();
    }

    // The state is stored before the status callback runs, so the callback's report can come
    // a moment after wait_state() has seen the state.
    bool await_reported_state(ovx_state_type s)
    {
        return ovx_test::wait_until([&] { return saw_state(s); }, 5s);
    }

    ovx_test::TempHome home_;
    SceneSource source_;
    ovx_axes_t axes_ = nullptr;
    std::mutex mutex_;
    // Entries with the same index in this vector and pose_counters_ come from the same callback.
    std::vector<unsigned> frame_counters_;
    std::vector<uint32_t> pose_counters_;
    std::vector<ovx_state_type> states_;
};

TEST_F(EndToEnd, OutputFollowsTheTrajectoryThroughTheDefaultCurves)
{
    start();
    recentre_at({});
    // Member pointers let one loop check all six axes. The row order in checks must match the
    // labels in the printf at the end, since worst_raw is indexed by row.
    struct axis_check {
        axis_t id;
        float pose_t::*raw;
        float pose_t::*out;
        double head_pose::*truth;
        float tol;
    };
    const axis_check checks[] = {
        {PITCH, &pose_t::raw_pitch, &pose_t::pitch, &head_pose::pitch, k_angle_tol},
        {YAW, &pose_t::raw_yaw, &pose_t::yaw, &head_pose::yaw, k_angle_tol},
        {ROLL, &pose_t::raw_roll, &pose_t::roll, &head_pose::roll, k_angle_tol},
        {TX, &pose_t::raw_tx, &pose_t::tx, &head_pose::tx, k_trans_tol},
        {TY, &pose_t::raw_ty, &pose_t::ty, &head_pose::ty, k_trans_tol},
        {TZ, &pose_t::raw_tz, &pose_t::tz, &head_pose::tz, k_trans_tol},
    };
    float worst_raw[6] = {};
    // The recentring frame has already advanced the counter, so counting starts from the value
    // read here.
    uint32_t last_counter = read_pose().counter;
    // Takes every fifth trajectory frame, n = 1, 6, ... 596, which makes 120 steps. Skipped ones
    // are never delivered, so the pose counter still rises by one per step.
    for (unsigned n = 1; n <= 600; n += 5) {
        const head_pose truth = ovx_scene::trajectory_frame(n, 30.0);
        ASSERT_TRUE(source_.step(truth)) << "frame " << n;
        pose_t pose = read_pose();
        EXPECT_EQ(pose.counter, last_counter + 1);
        last_counter = pose.counter;
        pose_t unfiltered{};
        // Leaves the filtered result in pose and the plain curve output in unfiltered. Filtered
        // values lag behind a moving head, so only the unfiltered ones are compared with the truth
        // below.
        ASSERT_TRUE(ovx_int_postprocess_axes(axes_, &pose, &unfiltered));
        for (std::size_t i = 0; i < std::size(checks); ++i) {
            const axis_check& c = checks[i];
            const float t = static_cast<float>(truth.*c.truth);
            const float raw = pose.*c.raw;
            worst_raw[i] = std::max(worst_raw[i], std::fabs(raw - t));
            EXPECT_NEAR(raw, t, c.tol) << ovx_int_axis_get_desc(c.id) << " frame " << n;
            // The expected value is the curve at the true angle or position, not at the measured
            // one, so the raw error passes through the curve and the tolerance has to grow with
            // it.
            EXPECT_NEAR(unfiltered.*c.out, ovx_int_val_on_axis(axes_, c.id, t),
                        sensitivity(c.id) * c.tol)
                << ovx_int_axis_get_desc(c.id) << " frame " << n;
        }
    }
    std::printf("worst raw errors: pitch %.2g yaw %.2g roll %.2g tx %.2g ty %.2g tz %.2g\n",
                worst_raw[0], worst_raw[1], worst_raw[2], worst_raw[3], worst_raw[4], worst_raw[5]);
}

TEST_F(EndToEnd, FilteredOutputSettlesOnTheCurveOfAHeldPose)
{
    start();
    recentre_at({});
    const head_pose held{8.0, -12.0, 5.0, 10.0, -6.0, 0.0};
    pose_t pose{};
    pose_t unfiltered{};
    // By the rule quoted below, 400 frames leave about 24 / 400 = 0.06 for pitch and 39 / 400 =
    // 0.1 for yaw, well inside the 0.5 allowed for the filter.
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(source_.step(held));
        pose = read_pose();
        ASSERT_TRUE(ovx_int_postprocess_axes(axes_, &pose, &unfiltered));
    }
    // The filter approaches a held value as about factor / frames (24 for pitch, 39 for yaw).
    EXPECT_NEAR(pose.pitch, ovx_int_val_on_axis(axes_, PITCH, 8.0f), 5.0f * k_angle_tol + 0.5f);
    EXPECT_NEAR(pose.yaw, ovx_int_val_on_axis(axes_, YAW, -12.0f), 5.0f * k_angle_tol + 0.5f);
    // The roll curve is flatter, so its bound is 1.5 x 0.1 + 0.5 = 0.65, against 5.0 x 0.1 + 0.5 =
    // 1.0 for pitch and yaw.
    EXPECT_NEAR(pose.roll, ovx_int_val_on_axis(axes_, ROLL, 5.0f), 1.5f * k_angle_tol + 0.5f);
    // Both values come from the same raw pose, so no tracking error enters and only the filter's
    // remainder is allowed for.
    EXPECT_NEAR(pose.pitch, unfiltered.pitch, 0.5f);
}

TEST_F(EndToEnd, RecentreMakesTheNextPoseTheReference)
{
    start();
    recentre_at({});
    const head_pose turned{10.0, 15.0, -5.0, 12.0, 8.0, 20.0};
    ASSERT_TRUE(source_.step(turned));
    // Shows that the turn is measured as 15 degrees first; otherwise the zeros after recentring
    // would prove nothing.
    EXPECT_NEAR(read_pose().raw_yaw, 15.0f, k_angle_tol);
    recentre_at(turned);
    const pose_t pose = read_pose();
    for (float v : {pose.raw_pitch, pose.raw_yaw, pose.raw_roll}) {
        EXPECT_NEAR(v, 0.0f, 0.1f);
    }
    for (float v : {pose.raw_tx, pose.raw_ty, pose.raw_tz}) {
        EXPECT_NEAR(v, 0.0f, 0.5f);
    }
    ASSERT_TRUE(source_.step(turned)); // still the reference
    EXPECT_NEAR(read_pose().raw_yaw, 0.0f, 0.1f);
}

TEST_F(EndToEnd, SuspendStopsFramesAndWakeUpResumes)
{
    start();
    recentre_at({});
    EXPECT_EQ(ovx_int_suspend(), 0);
    ASSERT_TRUE(wait_state(PAUSED));
    EXPECT_TRUE(await_reported_state(PAUSED));
    // PAUSED is announced before the device is paused.
    EXPECT_TRUE(ovx_test::wait_until([] { return ovx_testdrv_get_counters().pause_calls == 1u; }, 5s));
    // Taken only once the driver has counted the pause, so that a frame finished during the change
    // to PAUSED is not mistaken for one processed afterwards.
    const unsigned processed = source_.processed();
    const uint32_t counter = read_pose().counter;
    // Uses show() instead of step(), since no processed frame is expected here. The sleep then
    // gives an unwanted frame time to turn up.
    source_.show({5.0, 0.0, 0.0, 0.0, 0.0, 0.0});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source_.processed(), processed);
    EXPECT_EQ(read_pose().counter, counter);

    EXPECT_EQ(ovx_int_wakeup(), 0);
    ASSERT_TRUE(wait_state(RUNNING));
    EXPECT_EQ(ovx_testdrv_get_counters().resume_calls, 1u);
    ASSERT_TRUE(source_.step({5.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    // Only growth is required, because the pose shown during the pause may also be processed after
    // the wake-up.
    EXPECT_GT(read_pose().counter, counter);
}

TEST_F(EndToEnd, NewFrameCallbackRunsOncePerFrameAfterItsPose)
{
    start();
    recentre_at({});
    for (unsigned n = 1; n <= 30; ++n) {
        ASSERT_TRUE(source_.step(ovx_scene::trajectory_frame(n)));
    }
    // Ending the run first means that no callback can add entries while they are counted. The
    // expected 31 is one recentring frame plus the 30 trajectory frames.
    ASSERT_EQ(ovx_int_shutdown(), 0);
    std::lock_guard<std::mutex> lock(mutex_);
    ASSERT_EQ(frame_counters_.size(), 31u);
    EXPECT_EQ(ovx_testdrv_get_counters().frames_delivered, 31u);
    // Only differences are compared, as the counters need not start at a known value when other
    // tests ran earlier in the process.
    for (std::size_t i = 1; i < frame_counters_.size(); ++i) {
        EXPECT_EQ(frame_counters_[i], frame_counters_[i - 1] + 1);
        // Every frame gave a pose, and the callback saw it already stored.
        EXPECT_EQ(pose_counters_[i], pose_counters_[i - 1] + 1);
    }
}

TEST_F(EndToEnd, ShutdownEndsTheRunAndReportsStopped)
{
    start();
    LogCapture log;
    EXPECT_EQ(ovx_int_shutdown(), 0);
    EXPECT_EQ(ovx_int_get_tracking_state(), STOPPED);
    EXPECT_TRUE(await_reported_state(STOPPED));
    EXPECT_EQ(ovx_testdrv_get_counters().close_calls, 1u);
    EXPECT_NE(log.text().find("Shutting down tracking...\n"), std::string::npos);
    // A stopped core starts again.
    start();
    EXPECT_EQ(ovx_int_shutdown(), 0);
}

// Runs on the thread that shutdown would normally wait for. Waiting there would never end, so the
// core logs "not waiting!" and returns.
void shutdown_from_callback(frame_type* /*frame*/, void* /*param*/)
{
    ovx_int_shutdown();
}

TEST_F(EndToEnd, ShutdownFromTheFrameCallbackEndsTheRunWithoutHanging)
{
    start();
    LogCapture log;
    ovx_int_register_cbk(&shutdown_from_callback, nullptr, &EndToEnd::on_status, this);
    // This callback has replaced on_frame, so nothing calls frame_done() for the frame; the test
    // follows the state instead of using step().
    source_.show({});
    ASSERT_TRUE(wait_state(STOPPED));
    EXPECT_TRUE(log.wait_for("not waiting!\n")) << log.text();
    EXPECT_EQ(ovx_int_shutdown(), -1); // the driver is already unloaded
}

TEST_F(EndToEnd, SecondInitWhileRunningIsRefused)
{
    start();
    EXPECT_EQ(ovx_int_init(), -1);
    EXPECT_EQ(ovx_int_get_tracking_state(), RUNNING);
}

enum class before_shutdown { just_started, running, paused, ended_by_error };

struct shutdown_case {
    const char* name;
    before_shutdown state;
};

class ShutdownTiming : public EndToEnd, public ::testing::WithParamInterface<shutdown_case> {};

// Five shutdowns from the same state; the median must stay within the bound, and none may
// come close to hanging.
TEST_P(ShutdownTiming, ReturnsPromptly)
{
    std::vector<std::chrono::steady_clock::duration> took;
    for (int round = 0; round < 5; ++round) {
        // SetUp() runs once for all five rounds, so each round has to reset the driver and install
        // the source again.
        ovx_testdrv_reset();
        source_.install();
        switch (GetParam().state) {
        // Does not wait for RUNNING, so that shutdown arrives while the run is still starting.
        case before_shutdown::just_started: ASSERT_EQ(ovx_int_init(), 0); break;
        case before_shutdown::running: start(); break;
        case before_shutdown::paused:
            start();
            ASSERT_EQ(ovx_int_suspend(), 0);
            ASSERT_TRUE(wait_state(PAUSED));
            break;
        case before_shutdown::ended_by_error: {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // An ERROR left from the previous round would otherwise end the wait below at
                // once.
                states_.clear();
            }
            ovx_testdrv_push_error();
            ASSERT_EQ(ovx_int_init(), 0);
            // STOPPED alone could still be the state from before the run started.
            const auto end = std::chrono::steady_clock::now() + ovx_test::deadline(5s);
            // Looks in the recorded history because STOPPED follows ERROR, and polling the current
            // state could miss the change.
            while (!saw_state(ERROR) && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(100us);
            }
            ASSERT_TRUE(saw_state(ERROR));
            ASSERT_TRUE(wait_state(STOPPED));
            break;
        }
        }
        const auto t0 = std::chrono::steady_clock::now();
        ovx_int_shutdown();
        took.push_back(std::chrono::steady_clock::now() - t0);
        EXPECT_LT(took.back(), ovx_test::deadline(1s)) << "round " << round;
        // The thread is gone: a new run may start.
        EXPECT_NE(ovx_int_get_tracking_state(), RUNNING);
    }
    std::sort(took.begin(), took.end());
    // With five sorted times, index 5 / 2 = 2 is the third, so up to two slow rounds do not fail
    // the tighter bound. The one-second check above still covers each round.
    const auto median = took[took.size() / 2];
    std::printf("%s: median shutdown %.3f ms\n", GetParam().name,
                std::chrono::duration<double, std::milli>(median).count());
    EXPECT_LT(median, ovx_test::deadline(k_shutdown_bound));
}

// The last argument builds the test name from the case's name, which therefore has to be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, ShutdownTiming,
                         ::testing::Values(shutdown_case{"just_started", before_shutdown::just_started},
                                           shutdown_case{"running", before_shutdown::running},
                                           shutdown_case{"paused", before_shutdown::paused},
                                           shutdown_case{"ended_by_error", before_shutdown::ended_by_error}),
                         [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
