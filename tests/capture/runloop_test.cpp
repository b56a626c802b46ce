// The driver run loop inside a real driver library (the test driver), driven through the real
// capture layer: state sequences, frame numbering, pause, resume, shutdown and errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "core/capture/cal.h"
#include "testing/testdriver/testdriver.h"
#include "testing/support/log_capture.h"
#include "tests/capture/capture_test_support.h"

namespace {

using namespace std::chrono_literals;
using capture_test::Announcement;
using capture_test::CaptureThread;
using capture_test::FrameLog;
using ovx_test::LogCapture;
using capture_test::StateRecorder;
using capture_test::wait_until;
using testing::ElementsAre;
using testing::HasSubstr;

// Called from StateRecorder's status callback, so the copied numbers are those at the moment of
// the announcement, not at the end of the run.
void fill_counters(Announcement& a) {
    ovx_testdrv_counters c = ovx_testdrv_get_counters();
    a.pause_calls = c.pause_calls;
    a.resume_calls = c.resume_calls;
    a.close_calls = c.close_calls;
}

// Polls, so a state that lasts less than one polling step can be missed. Wait here for states that
// hold until the test acts, such as PAUSED or RUNNING.
bool state_is(ovx_state_type s) {
    return wait_until([s] { return ovx_int_cal_get_state() == s; });
}

ovx_testdrv_counters counters() { return ovx_testdrv_get_counters(); }

// The first blob carries x unchanged, so a test can tell frames apart by it: push_frame(5.0f)
// gives blobs at x 5, 25 and 15 with scores 10, 9 and 8.
void push_frame(float x) {
    blob_type blobs[3] = {{x, 1.0f, 10}, {x + 20.0f, 1.0f, 9}, {x + 10.0f, 15.0f, 8}};
    ovx_testdrv_push_frame(640, 480, 3, blobs);
}

class RunLoop : public testing::Test {
  protected:
    void SetUp() override {
        ovx_testdrv_reset();
        FrameLog::clear();
        // Reading the request also takes it. A suspend sent while no device runs stays pending,
        // and without this line it would pause the first run of the next test.
        ovx_int_get_state_request();
    }
    void TearDown() override { ovx_testdrv_reset(); }

    // As fixture members, the recorder and the log outlive the CaptureThread objects local to a
    // test body, so the status callback has a live target until the run has been joined.
    StateRecorder recorder{fill_counters};
    LogCapture log;
};

TEST_F(RunLoop, TheCaptureLayerLoadsTheCopyTheTestLinks) {
    // A failing init makes the run return at once, so it can be called on the test's own thread.
    // The counters read below belong to the linked copy; a second loaded copy would count its init
    // in its own variables and leave these at 0.
    ovx_testdrv_set_init_result(-1);
    camera_control_block ccb{};
    ccb.device.category = webcam;
    ovx_int_cal_run(&ccb, FrameLog::callback);
    EXPECT_EQ(counters().init_calls, 1u) << "the capture layer opened another copy of the driver";
    EXPECT_EQ(ovx_testdrv_last_category(), webcam);
}

TEST_F(RunLoop, FailingInitEndsInErrorWithoutClose) {
    ovx_testdrv_set_init_result(-1);
    camera_control_block ccb{};
    ccb.device.category = webcam;
    EXPECT_EQ(ovx_int_cal_run(&ccb, FrameLog::callback), -1);
    // ERROR is the last state here. A run that never got its device has nothing to close, so no
    // STOPPED follows, unlike an error after RUNNING.
    EXPECT_THAT(recorder.states(), ElementsAre(INITIALIZING, INITIALIZING, ERROR));
    EXPECT_EQ(counters().close_calls, 0u);
    EXPECT_EQ(counters().get_frame_calls, 0u);
    EXPECT_THAT(log.text(), HasSubstr("Problem initializing tracker!\n"));
    EXPECT_EQ(ovx_int_cal_shutdown(), -1) << "the library must be unloaded after the run";
}

TEST_F(RunLoop, FramesAreNumberedFromOneSkippingCallsWithoutAFrame) {
    blob_type two[2] = {{-3.5f, 4.0f, 21}, {7.0f, -1.0f, 5}};
    ovx_testdrv_set_sensor(320, 240);
    // Six steps are queued and three of them carry a frame, as steps 3, 5 and 6. Their counters
    // must still be 1, 2 and 3, because calls that yield nothing use up no number.
    ovx_testdrv_push_no_frame();
    ovx_testdrv_push_no_frame();
    ovx_testdrv_push_frame(320, 240, 2, two);
    ovx_testdrv_push_no_frame();
    push_frame(5.0f);
    ovx_testdrv_push_frame(160, 120, 0, nullptr);
    CaptureThread run;
    ASSERT_TRUE(wait_until([] { return FrameLog::count() == 3; }));
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), 0);
    // The size comes from set_sensor, not from the frames: the last one is 160 by 120 and leaves
    // these values alone. The block is read after join, when the tracking thread no longer writes
    // it.
    EXPECT_EQ(run.ccb().pixel_width, 320u);
    EXPECT_EQ(run.ccb().pixel_height, 240u);

    auto frames = FrameLog::frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].counter, 1u);
    EXPECT_EQ(frames[1].counter, 2u);
    EXPECT_EQ(frames[2].counter, 3u);
    EXPECT_EQ(frames[0].num_blobs, 2u);
    EXPECT_FLOAT_EQ(frames[0].blobs[0].x, -3.5f);
    EXPECT_EQ(frames[0].blobs[1].score, 5u);
    EXPECT_EQ(frames[1].num_blobs, 3u);
    EXPECT_FLOAT_EQ(frames[1].blobs[2].y, 15.0f);
    EXPECT_EQ(frames[2].width, 160u);
    EXPECT_EQ(frames[2].num_blobs, 0u);
    EXPECT_THAT(recorder.states(), ElementsAre(INITIALIZING, INITIALIZING, RUNNING, STOPPED));
    EXPECT_EQ(counters().close_calls, 1u);
}

TEST_F(RunLoop, SuspendPausesUntilWakeUp) {
    push_frame(0.0f);
    ovx_testdrv_set_repeat(true);
    ovx_testdrv_set_interval(500);
    CaptureThread run;
    ASSERT_TRUE(wait_until([] { return FrameLog::count() >= 2; }));
    EXPECT_EQ(ovx_int_cal_suspend(), 0);
    ASSERT_TRUE(state_is(PAUSED));
    // Taken once PAUSED is visible, so it is the final number if the loop has really stopped
    // asking. The sleep gives a loop that still ran time to show up in it.
    unsigned calls = counters().get_frame_calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(counters().get_frame_calls, calls) << "frames were asked for while paused";
    // PAUSED is announced before the driver's pause call, so that call may still be ahead when
    // state_is returns. Comparing the counter directly would fail now and then.
    EXPECT_TRUE(wait_until([] { return counters().pause_calls == 1u; }));
    EXPECT_EQ(counters().resume_calls, 0u);

    unsigned frames = FrameLog::count();
    EXPECT_EQ(ovx_int_cal_wakeup(), 0);
    ASSERT_TRUE(wait_until([frames] { return FrameLog::count() >= frames + 2; }));
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());

    // PAUSED is announced before the device is paused; the device is resumed before RUNNING.
    auto a = recorder.announcements();
    // The full order is INITIALIZING twice, RUNNING, PAUSED, RUNNING, STOPPED, which puts the
    // pause at index 3 and the wake-up at index 4.
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[3].state, PAUSED);
    EXPECT_EQ(a[3].pause_calls, 0u);
    EXPECT_EQ(a[4].state, RUNNING);
    EXPECT_EQ(a[4].resume_calls, 1u);
    EXPECT_EQ(a[5].state, STOPPED);
    EXPECT_THAT(log.text(), HasSubstr("Suspending!\n"));
    EXPECT_THAT(log.text(), HasSubstr("Waking!\n"));
}

TEST_F(RunLoop, ShutdownWhilePausedResumesBeforeClosing) {
    CaptureThread run;
    // Suspend answers 0 only once a device runs, so the test has to wait for RUNNING first; right
    // after the thread starts it could still get -1.
    ASSERT_TRUE(state_is(RUNNING));
    EXPECT_EQ(ovx_int_cal_suspend(), 0);
    ASSERT_TRUE(state_is(PAUSED));
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), 0);
    auto a = recorder.announcements();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().state, STOPPED);
    // The counters were sampled as STOPPED went out, so both values being 1 means that the device
    // had been resumed and closed by then.
    EXPECT_EQ(a.back().resume_calls, 1u);
    EXPECT_EQ(a.back().close_calls, 1u);
    EXPECT_THAT(log.text(), HasSubstr("Closing!\n"));
}

TEST_F(RunLoop, SecondSuspendKeepsTheLoopPaused) {
    CaptureThread run;
    ASSERT_TRUE(state_is(RUNNING));
    EXPECT_EQ(ovx_int_cal_suspend(), 0);
    ASSERT_TRUE(state_is(PAUSED));
    EXPECT_EQ(ovx_int_cal_suspend(), 0);
    // Gives the paused loop time to take the second request, so the state check below looks at its
    // effect and not at the moment before it.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ovx_int_cal_get_state(), PAUSED);
    EXPECT_TRUE(wait_until([] { return counters().pause_calls == 1u; }));
    EXPECT_EQ(ovx_int_cal_wakeup(), 0);
    ASSERT_TRUE(state_is(RUNNING));
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());
    // A single PAUSED in the list shows that the second suspend was not announced again.
    EXPECT_THAT(recorder.states(), ElementsAre(INITIALIZING, INITIALIZING, RUNNING, PAUSED, RUNNING, STOPPED));
}

TEST_F(RunLoop, WakeUpWhileRunningChangesNothing) {
    push_frame(0.0f);
    ovx_testdrv_set_repeat(true);
    ovx_testdrv_set_interval(500);
    CaptureThread run;
    ASSERT_TRUE(wait_until([] { return FrameLog::count() >= 1; }));
    EXPECT_EQ(ovx_int_cal_wakeup(), 0);
    unsigned frames = FrameLog::count();
    // One frame may already have been under way when the wake-up was sent. Waiting for two makes
    // sure the loop went round again with the request in place.
    ASSERT_TRUE(wait_until([frames] { return FrameLog::count() >= frames + 2; }));
    EXPECT_EQ(ovx_int_cal_get_state(), RUNNING);
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());
    EXPECT_THAT(recorder.states(), ElementsAre(INITIALIZING, INITIALIZING, RUNNING, STOPPED));
    EXPECT_EQ(counters().pause_calls, 0u);
    EXPECT_EQ(counters().resume_calls, 0u);
}

TEST_F(RunLoop, SuspendBeforeTheRunPausesRightAfterInit) {
    // The -1 says that no device runs, yet the request is kept and the next run takes it. A stale
    // shutdown is treated differently: the next run discards it.
    EXPECT_EQ(ovx_int_cal_suspend(), -1);
    EXPECT_THAT(log.text(), HasSubstr("No device runs: nothing to suspend.\n"));
    push_frame(0.0f);
    CaptureThread run;
    ASSERT_TRUE(state_is(PAUSED));
    // The loop announces PAUSED, then pauses the device.
    EXPECT_TRUE(wait_until([] { return counters().pause_calls == 1u; }));
    // A frame is queued but was never asked for, so the pending request is handled before the
    // first call to the driver for a frame.
    EXPECT_EQ(counters().get_frame_calls, 0u);
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());
    EXPECT_THAT(recorder.states(), ElementsAre(INITIALIZING, INITIALIZING, RUNNING, PAUSED, STOPPED));
    EXPECT_EQ(FrameLog::count(), 0u);
}

// A shutdown left from before a run (no run at all, or the one that ended the previous run)
// must not stop the next run, whether or not the host marked the run before starting it.
class StaleShutdown : public RunLoop, public testing::WithParamInterface<bool> {};

TEST_P(StaleShutdown, DoesNotStopTheNextRun) {
    EXPECT_EQ(ovx_int_cal_shutdown(), -1);
    EXPECT_THAT(log.text(), HasSubstr("No device runs: nothing to shut down.\n"));
    push_frame(0.0f);
    // With false the run is not marked first, so ovx_int_cal_run itself has to drop the old
    // shutdown; with true the marking has already done so.
    CaptureThread run(webcam, GetParam());
    ASSERT_TRUE(wait_until([] { return FrameLog::count() == 1; }));
    EXPECT_EQ(ovx_int_cal_get_state(), RUNNING);
    EXPECT_FALSE(run.done());
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());

    // The shutdown that ended that run is consumed; a second run starts normally too.
    FrameLog::clear();
    push_frame(1.0f);
    CaptureThread again(webcam, GetParam());
    // The log was cleared after the first run, so this 1 is a frame of the second run. Without the
    // clear the wait would succeed at once on the old count.
    ASSERT_TRUE(wait_until([] { return FrameLog::count() == 1; }));
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(again.join());
}

INSTANTIATE_TEST_SUITE_P(MarkedOrNot, StaleShutdown, testing::Bool());

TEST_F(RunLoop, ShutdownAfterTheRunWasMarkedEndsItBeforeTheDeviceStarts) {
    // The order matters: a shutdown sent before the marking is stale and ignored, one sent after
    // it belongs to the coming run. The -1 below merely says that no device runs yet.
    ovx_int_cal_prepare_run();
    EXPECT_EQ(ovx_int_cal_shutdown(), -1);
    // A later pause or wake-up must not undo that shutdown, or the host's wait would hang.
    EXPECT_EQ(ovx_int_cal_wakeup(), -1);
    camera_control_block ccb{};
    ccb.device.category = webcam;
    EXPECT_EQ(ovx_int_cal_run(&ccb, FrameLog::callback), 0);
    // One INITIALIZING instead of the usual two: the run ends before it gets to the second
    // announcement and to the driver's init.
    EXPECT_THAT(recorder.states(), ElementsAre(INITIALIZING, STOPPED));
    EXPECT_EQ(counters().init_calls, 0u);
    EXPECT_THAT(log.text(), HasSubstr("Shutdown requested before the run started"));
    EXPECT_EQ(ovx_int_get_state_request(), CONTINUE) << "the shutdown is consumed by the run it ended";
}

// One way for a started run to fail. callback_result is unused when driver_error is set, and
// message includes the result code that the log must show.
struct ErrorCase {
    const char* name;
    int frames_before_error;  // frames delivered before the failing step
    bool driver_error;        // get-frame fails, else the callback does
    int callback_result;
    const char* message;
};

class RunEndsInError : public RunLoop, public testing::WithParamInterface<ErrorCase> {};

TEST_P(RunEndsInError, AnnouncesErrorThenClosesAndStops) {
    const ErrorCase& c = GetParam();
    for (int i = 0; i < 10; ++i) {
        // The error step goes in front of frame i. With 2 the queue is frames 0 and 1, the error,
        // then frames 2 to 9, which must never arrive.
        if (c.driver_error && i == c.frames_before_error)
            ovx_testdrv_push_error();
        push_frame(static_cast<float>(i));
    }
    // Frame counters start at 1, so four good frames mean that the callback fails on counter 5.
    if (!c.driver_error)
        FrameLog::clear(static_cast<unsigned>(c.frames_before_error + 1), c.callback_result);
    camera_control_block ccb{};
    ccb.device.category = webcam;
    // A run that got past init returns 0 even when it ends in an error; -1 is the answer to a
    // failed init.
    EXPECT_EQ(ovx_int_cal_run(&ccb, FrameLog::callback), 0);

    auto a = recorder.announcements();
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[3].state, ERROR);
    EXPECT_EQ(a[3].close_calls, 0u) << "ERROR must be announced before the device is closed";
    EXPECT_EQ(a[4].state, STOPPED);
    EXPECT_EQ(a[4].close_calls, 1u);
    EXPECT_EQ(counters().close_calls, 1u);
    // The log counts a frame before it answers with the failure, so the rejected frame is
    // included: 4 good frames give 5, while a driver error after 2 frames gives 2.
    unsigned seen = static_cast<unsigned>(c.frames_before_error) + (c.driver_error ? 0u : 1u);
    EXPECT_EQ(FrameLog::count(), seen);
    EXPECT_THAT(log.text(), HasSubstr(c.message));
}

// The last argument turns the name field into the test's name, so names must be unique and consist
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Errors, RunEndsInError,
    testing::Values(ErrorCase{"CallbackFailsOnFifthFrame", 4, false, -1, "Error processing frame! (rv = -1)\n"},
                    ErrorCase{"CallbackFailsOnFirstFrame", 0, false, -7, "Error processing frame! (rv = -7)\n"},
                    ErrorCase{"DriverFailsAfterTwoFrames", 2, true, 0, "Error getting frame! (rv = -1)\n"}),
    [](const testing::TestParamInfo<ErrorCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(RunLoop, ControlCallsAfterARunFail) {
    CaptureThread run;
    ASSERT_TRUE(state_is(RUNNING));
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());
    EXPECT_EQ(ovx_int_cal_wakeup(), -1);
    EXPECT_EQ(ovx_int_cal_suspend(), -1);
    EXPECT_EQ(ovx_int_cal_shutdown(), -1);
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("No device runs: nothing to wake up.\n"));
    EXPECT_THAT(text, HasSubstr("No device runs: nothing to suspend.\n"));
    EXPECT_THAT(text, HasSubstr("No device runs: nothing to shut down.\n"));
}

// A scene source fills frames once the queued steps are used up.
int moving_source(void* user, frame_type* f) {
    auto* calls = static_cast<int*>(user);
    ++*calls;
    // Even calls report no frame. Odd calls deliver one whose x is the call number, so the frames
    // read 1, 3, 5 and so on.
    if (*calls % 2 == 0)
        return 0;
    f->width = 640;
    f->height = 480;
    f->bloblist.num_blobs = 1;
    f->bloblist.blobs[0] = {static_cast<float>(*calls), 0.0f, 4};
    return 1;
}

TEST_F(RunLoop, SourceFillsFramesAfterTheQueuedSteps) {
    // Declared before the CaptureThread, so it still exists while the source writes to it, even if
    // a failed assertion leaves the test early.
    int calls = 0;
    push_frame(-100.0f);
    ovx_testdrv_set_source(moving_source, &calls);
    CaptureThread run;
    ASSERT_TRUE(wait_until([] { return FrameLog::count() >= 3; }));
    EXPECT_EQ(ovx_int_cal_shutdown(), 0);
    ASSERT_TRUE(run.join());
    auto frames = FrameLog::frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_FLOAT_EQ(frames[0].blobs[0].x, -100.0f);
    EXPECT_FLOAT_EQ(frames[1].blobs[0].x, 1.0f);
    // The queued frame comes first, call 1 gives x 1, call 2 gives nothing and call 3 gives x 3.
    // The empty call takes no number, so this is frame 3.
    EXPECT_FLOAT_EQ(frames[2].blobs[0].x, 3.0f);
    EXPECT_EQ(frames[2].counter, 3u);
}

} // namespace
