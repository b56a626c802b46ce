// Setting up, running, pausing and closing a camera through the capture layer and libwc.
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

// Runs the webcam capture loop against a libv4l2 double and judges it by its log, its state and
// what the double still holds open afterwards. Each test adds a camera, injects faults or limits,
// writes the configuration and then starts a CaptureRun, since the set-up reads all of these at
// the start. A table of InitFailure rows drives the failed set-ups through one parameterised test.
// The other tests cover the negotiated format, pausing and closing, and buffer errors while
// streaming.
struct InitFailure {
    const char* name;
    // Called after the camera exists and before the configuration is written, so a case can inject
    // faults through cam or change cfg.
    std::function<void(int cam, WebcamConfig& cfg)> arrange;
    std::vector<std::string> messages; // in this order
    // Messages that must not be logged. FormatOtherError uses it to show that EIO is not reported
    // with the text for EBUSY or EINVAL; the other cases leave it empty.
    std::vector<std::string> absent;
};

class WebcamInitFailure : public WebcamTest, public ::testing::WithParamInterface<InitFailure> {};

// Every failed set-up reports why, ends the run with ERROR, and releases what it had taken:
// the run loop does not call close after a failed init.
TEST_P(WebcamInitFailure, ReportsAndReleasesEverything) {
    const InitFailure& c = GetParam();
    const int cam = devices_.add_camera("video0", "UVC Camera");
    WebcamConfig cfg;
    c.arrange(cam, cfg);
    configure(cfg);
    CaptureRun run(webcam, "uvc");
    // The failed init has to end the run by itself, so the test joins it and requests no suspend
    // or shutdown.
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), -1);
    EXPECT_EQ(ovx_int_cal_get_state(), ERROR);
    // Starting at -1 lets a message at index 0 pass the strict comparison below.
    long last = -1;
    for (const std::string& m : c.messages) {
        const long at = log_index(m);
        EXPECT_GT(at, last) << "missing or out of order: " << m;
        // Taking the maximum keeps one misplaced message from lowering the bar for the next. With
        // positions 7, 4 and 6, both 4 and 6 fail, because last stays at 7.
        last = std::max(last, at);
    }
    // The run loop's own message has to come after the messages of the step that failed, so it is
    // compared with the last position reached.
    EXPECT_GT(log_index("Problem initializing tracker!\n"), last);
    for (const std::string& m : c.absent)
        EXPECT_FALSE(logged(m)) << m;
    EXPECT_FALSE(logged("Webcam initialized OK!\n"));
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
    // Set-up fails before capture begins, so no frame may have been taken from the device.
    EXPECT_EQ(fakev4l2_frames_dequeued(cam), 0u);
}

// The closing messages of the set-up steps. In the table each stands last, after any message about
// the particular call that failed.
const std::string kFormatFailed = "Couldn't set capture format!\n";
const std::string kMmapFailed = "Couldn't initialize mmap!\n";
const std::string kStreamFailed = "Couldn't start streaming!\n";

// In fakev4l2_fail_request the number after the errno is how many calls succeed first, and the
// last is how many then fail; -1 is used where the failure is to end the run. Counts such as 3 for
// VIDIOC_QUERYBUF and 2 for VIDIOC_QBUF put the failure partway through the 8 buffers, so the
// release checks meet a half-finished set-up. The case names become part of the test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Steps, WebcamInitFailure,
    ::testing::Values(
        InitFailure{"FormatBusy",
                    [](int cam, WebcamConfig&) { fakev4l2_fail_request(cam, VIDIOC_S_FMT, EBUSY, 0, -1); },
                    {"Can't switch formats right now!\n", kFormatFailed}},
        InitFailure{"FormatRejected",
                    [](int cam, WebcamConfig&) { fakev4l2_fail_request(cam, VIDIOC_S_FMT, EINVAL, 0, -1); },
                    {"Using wrong data to switch formats!\n", kFormatFailed}},
        InitFailure{"FormatOtherError",
                    [](int cam, WebcamConfig&) { fakev4l2_fail_request(cam, VIDIOC_S_FMT, EIO, 0, -1); },
                    {kFormatFailed},
                    {"Can't switch formats right now!\n", "Using wrong data to switch formats!\n"}},
        InitFailure{"NoBuffers",
                    [](int cam, WebcamConfig&) { fakev4l2_fail_request(cam, VIDIOC_REQBUFS, ENOMEM, 0, -1); },
                    {"Setting up buffers for streaming...\n",
                     "Couldn't get streaming buffers! (Cannot allocate memory)\n",
                     "Request for buffers failed...\n", kMmapFailed}},
        InitFailure{"ZeroBuffersGranted", [](int cam, WebcamConfig&) { fakev4l2_grant_buffers(cam, 0); },
                    {"Got fewer buffers than expected! (0 instead of 8)\n",
                     "Request for buffers failed...\n", kMmapFailed}},
        InitFailure{"BufferQueryFails",
                    [](int cam, WebcamConfig&) { fakev4l2_fail_request(cam, VIDIOC_QUERYBUF, EINVAL, 3, -1); },
                    {"Got 8 buffers...\n", "Request for buffer failed...\n", kMmapFailed}},
        InitFailure{"MappingFails", [](int cam, WebcamConfig&) { fakev4l2_fail_mmap(cam, 5); },
                    {"Mmap failed...\n", kMmapFailed}},
        InitFailure{"QueuingFails",
                    [](int cam, WebcamConfig&) { fakev4l2_fail_request(cam, VIDIOC_QBUF, EIO, 2, -1); },
                    {"Mmap setup successfull!\n", "Queuing buffers...\n",
                     "Queuing of buffer failed...\n", kStreamFailed}},
        InitFailure{"StreamOnFails",
                    [](int cam, WebcamConfig&) { fakev4l2_fail_request(cam, VIDIOC_STREAMON, EIO, 0, -1); },
                    {"Buffers queued, starting to stream!\n", "Start of streaming failed!\n",
                     kStreamFailed}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WebcamTest, SetUpAsksForTheConfiguredFormatRateAndBuffers) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    WebcamConfig cfg;
    cfg.pixfmt = "YU12 planar"; // only the first four characters count
    cfg.fps = "25/1";
    configure(cfg);
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(3));
    // V4L2_FIELD_ANY is 0, so field starts at 99: a value the double never filled in cannot pass
    // the check below.
    uint32_t w = 0, h = 0, code = 0, field = 99;
    ASSERT_TRUE(fakev4l2_last_format(cam, &w, &h, &code, &field));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(code, fourcc("YU12"));
    EXPECT_EQ(field, static_cast<uint32_t>(V4L2_FIELD_ANY));
    uint32_t num = 0, den = 0;
    ASSERT_TRUE(fakev4l2_last_timeperframe(cam, &num, &den));
    EXPECT_EQ(num, 1u); // 25 frames a second is 1/25 s per frame
    EXPECT_EQ(den, 25u);
    EXPECT_EQ(fakev4l2_last_reqbufs_count(cam), 8u);
    EXPECT_TRUE(logged("Got 8 buffers...\n"));
    EXPECT_TRUE(logged("Mmap setup successfull!\n"));
    EXPECT_TRUE(logged("Webcam initialized OK!\n"));
    EXPECT_EQ(run.ccb().pixel_width, 640u);
    EXPECT_EQ(run.ccb().pixel_height, 480u);
    const auto frames = run.frames();
    EXPECT_EQ(frames.front().counter, 1u);
    EXPECT_EQ(frames.front().width, 640u);
    EXPECT_EQ(frames.front().num_blobs, 0u); // a dark camera shows no spots
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.result(), 0);
}

// A short grant is logged but tolerated, unlike a grant of 0, which fails the set-up. Getting 20
// frames out of 4 buffers also shows that buffers are given back and filled again.
TEST_F(WebcamTest, FewerBuffersStillCapture) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_grant_buffers(cam, 4);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(20));
    EXPECT_TRUE(logged("Got fewer buffers than expected! (4 instead of 8)\n"));
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
}

// A V4L2 device may answer a format request with another size. The granted 352 x 288 must reach
// both the control block and the frames, or the pixels would be read with the wrong line length.
TEST_F(WebcamTest, SizeGrantedByTheDeviceIsUsed) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_grant_size(cam, 352, 288);
    configure(WebcamConfig{}); // asks for 640 x 480
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(2));
    EXPECT_EQ(run.ccb().pixel_width, 352u);
    EXPECT_EQ(run.ccb().pixel_height, 288u);
    EXPECT_EQ(run.frames().back().width, 352u);
    EXPECT_EQ(run.frames().back().height, 288u);
    ASSERT_TRUE(run.finish());
}

TEST_F(WebcamTest, PauseResumeAndClose) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(5));

    ASSERT_EQ(ovx_int_cal_suspend(), 0);
    ASSERT_TRUE(run.wait_state(PAUSED));
    // The PAUSED state is not taken as proof that the stream has stopped, so the log line is
    // awaited before the double is asked.
    ASSERT_TRUE(wait_until([&] { return logged("Streaming stopped!\n"); }, 2s));
    EXPECT_FALSE(fakev4l2_is_streaming(cam));
    // Counted after the stream has stopped, so a frame still under way during the suspend does not
    // upset the comparison.
    const unsigned paused_at = run.frame_count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(run.frame_count(), paused_at);

    ASSERT_EQ(ovx_int_cal_wakeup(), 0);
    ASSERT_TRUE(run.wait_state(RUNNING));
    // The count runs from the start of the run, so the target is relative: paused at 7 frames,
    // this waits for 12. A plain 5 would be met already.
    ASSERT_TRUE(run.wait_frames(paused_at + 5));
    EXPECT_TRUE(fakev4l2_is_streaming(cam));
    // Once for the start and once for the wakeup: resuming queues the buffers and starts the
    // stream anew.
    EXPECT_EQ(count_lines_starting("Buffers queued, starting to stream!\n"), 2u);

    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.result(), 0);
    EXPECT_EQ(ovx_int_cal_get_state(), STOPPED);
    for (const char* m : {"Webcam shutting down!\n", "Buffers unmapped!\n", "Webcam shut down!\n"})
        EXPECT_TRUE(logged(m)) << m;
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
    // Frames are numbered without gaps across the pause.
    const auto frames = run.frames();
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i].counter, i + 1);
}

// The run is ended without a wakeup first, so the close has to work from the paused state and
// still release the buffers and the descriptor.
TEST_F(WebcamTest, ShutdownWhilePausedCloses) {
    devices_.add_camera("video0", "UVC Camera");
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(2));
    ovx_int_cal_suspend();
    ASSERT_TRUE(run.wait_state(PAUSED));
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.result(), 0);
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
}

// Three dequeues succeed and the fourth fails, which gives exactly 3 frames. An error after a good
// set-up goes through the normal close: the result is 0 and the state STOPPED, where a failed init
// gives -1 and ERROR.
TEST_F(WebcamTest, DequeueErrorEndsTheRunInOrder) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_fail_request(cam, VIDIOC_DQBUF, EIO, 3, -1);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), 0);
    EXPECT_EQ(run.frame_count(), 3u);
    EXPECT_TRUE(logged("Problem dequeing buffer! (Input/output error)\n"));
    EXPECT_TRUE(logged("Error getting frame! (rv = -1)\n"));
    EXPECT_EQ(ovx_int_cal_get_state(), STOPPED);
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
}

TEST_F(WebcamTest, BufferThatCannotBeRequeuedIsOnlyLogged) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    // The first 8 queueings are the start of streaming; the next one gives a frame back.
    fakev4l2_fail_request(cam, VIDIOC_QBUF, EIO, 8, 1);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    // More frames than the 8 buffers hold, so capture must go on past the failed requeue and keep
    // reusing buffers.
    ASSERT_TRUE(run.wait_frames(20));
    EXPECT_EQ(count_lines_starting("Error queuing buffer!\n"), 1u);
    ASSERT_TRUE(run.finish());
}

// Three EAGAIN answers come before the first frame. They must neither end the run nor use up a
// frame number, so the first frame delivered is still number 1.
TEST_F(WebcamTest, RetriesDequeuingWhileTheDeviceAnswersEagain) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_fail_request(cam, VIDIOC_DQBUF, EAGAIN, 0, 3);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(3));
    EXPECT_EQ(run.frames().front().counter, 1u);
    EXPECT_FALSE(logged("Problem dequeing buffer!"));
    ASSERT_TRUE(run.finish());
}

} // namespace
