// A camera that delivers nothing, or keeps failing, must never hold up a pause or a shutdown,
// and must not flood the log.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;
using clock_type = std::chrono::steady_clock;

// One wait for a frame lasts 500 ms at most; a request must be served within that and the
// time the run loop takes to act.
constexpr auto kRequestBound = 1500ms;

struct StuckCase {
    const char* name;
    std::function<void(int cam)> arrange;
    std::string repeated_line; // the line the stuck camera makes the driver log
    size_t max_lines_per_two_seconds;
};

class StuckCamera : public WebcamTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(StuckCamera, PauseAndShutdownAreServedAndTheLogStaysCalm) {
    const StuckCase& c = GetParam();
    const int cam = devices_.add_camera("video0", "UVC Camera");
    c.arrange(cam);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_state(RUNNING));
    const auto start = clock_type::now();
    ASSERT_TRUE(wait_until([&] { return logged(c.repeated_line); }, 2s)) << c.repeated_line;
    std::this_thread::sleep_for(2s - (clock_type::now() - start));
    EXPECT_LE(count_lines_starting(c.repeated_line), c.max_lines_per_two_seconds);
    EXPECT_EQ(run.frame_count(), 0u);

    auto t0 = clock_type::now();
    ovx_int_cal_suspend();
    ASSERT_TRUE(run.wait_state(PAUSED, kRequestBound));
    EXPECT_LT(clock_type::now() - t0, kRequestBound);

    ovx_int_cal_wakeup();
    ASSERT_TRUE(run.wait_state(RUNNING, kRequestBound));

    t0 = clock_type::now();
    ASSERT_TRUE(run.finish(kRequestBound));
    EXPECT_LT(clock_type::now() - t0, kRequestBound);
    EXPECT_EQ(run.result(), 0);
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StuckCamera,
    ::testing::Values(
        // One time-out line per 500 ms wait.
        StuckCase{"DeliversNothing", [](int cam) { fakev4l2_set_delivery(cam, FAKEV4L2_SILENT); },
                  "Poll timed out!\n", 5},
        // Polls in error come back at once; the lines are limited to about one a second.
        StuckCase{"KeepsReportingPollerr",
                  [](int cam) { fakev4l2_set_delivery(cam, FAKEV4L2_POLLERR); },
                  "Poll returned error (", 3},
        StuckCase{"KeepsAnsweringEagain",
                  [](int cam) { fakev4l2_fail_request(cam, VIDIOC_DQBUF, EAGAIN, 0, -1); },
                  "Device keeps answering EAGAIN to dequeuing!\n", 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WebcamTest, CameraThatRecoversFromPollerrDeliversAgain) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_set_delivery(cam, FAKEV4L2_POLLERR);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(wait_until([&] { return logged("Poll returned error ("); }, 2s));
    fakev4l2_set_delivery(cam, FAKEV4L2_FRAMES);
    ASSERT_TRUE(run.wait_frames(5));
    EXPECT_EQ(run.frames().front().counter, 1u);
    ASSERT_TRUE(run.finish());
}

TEST_F(WebcamTest, CameraThatStartsLateDeliversAfterTimeouts) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_set_delivery(cam, FAKEV4L2_SILENT);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(wait_until([&] { return logged("Poll timed out!\n"); }, 2s));
    fakev4l2_set_delivery(cam, FAKEV4L2_FRAMES);
    ASSERT_TRUE(run.wait_frames(5));
    ASSERT_TRUE(run.finish());
}

} // namespace

#include "drivers/webcam/capture_time.h"

namespace {

// A buffer's own capture time reaches the filters when the kernel stamped it on the monotonic
// clock; any other stamp gives way to the frame's arrival (0).
TEST(CaptureTime, OnlyAMonotonicStampNearNowIsTaken) {
    struct Case {
        const char* name;
        uint32_t clock;
        long sec, usec;
        double want;
    };
    const double now = 5000.25;
    for (const Case c : {Case{"monotonic", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 5000, 200000, 5000.2},
                         Case{"another clock", V4L2_BUF_FLAG_TIMESTAMP_COPY, 5000, 200000, 0.0},
                         Case{"unknown clock", V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN, 5000, 200000, 0.0},
                         Case{"no stamp", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 0, 0, 0.0},
                         Case{"far from now", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 1700000000, 0, 0.0}}) {
        v4l2_buffer buf{};
        buf.flags = c.clock | V4L2_BUF_FLAG_DONE;
        buf.timestamp.tv_sec = c.sec;
        buf.timestamp.tv_usec = c.usec;
        EXPECT_NEAR(v4l2_capture_time(buf, now), c.want, 1e-9) << c.name;
    }
}

} // namespace
