// What real cameras do that the plain case does not show: a metadata node beside the capture
// node, padded lines, a pixel format other than the one asked for, no frame-rate control.
#include <cerrno>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "testing/scene/render.h"
#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

constexpr uint32_t kMetadataNode = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;

// A UVC camera as the kernel shows it: a capture node and a metadata node with the same card
// name, each answering the capabilities of the whole device and its own in device_caps.
struct UvcCamera {
    int capture = -1;
    int metadata = -1;
};

UvcCamera add_uvc_camera(const DeviceDir& dir, const char* capture_node, const char* meta_node) {
    constexpr uint32_t whole_device = kStreamingCapture | V4L2_CAP_META_CAPTURE;
    UvcCamera c;
    c.metadata = fakev4l2_add_camera(dir.path(meta_node).c_str(), "UVC Camera", whole_device);
    fakev4l2_set_device_caps(c.metadata, kMetadataNode);
    c.capture = dir.add_camera(capture_node, "UVC Camera", whole_device);
    fakev4l2_set_device_caps(c.capture, kStreamingCapture);
    return c;
}

TEST_F(WebcamTest, MetadataNodeOfTheCameraIsPassedOver) {
    const UvcCamera cam = add_uvc_camera(devices_, "video1", "video0");
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(3));
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.result(), 0);
    uint32_t w = 0, h = 0, code = 0, field = 0;
    EXPECT_FALSE(fakev4l2_last_format(cam.metadata, &w, &h, &code, &field));
    EXPECT_TRUE(fakev4l2_last_format(cam.capture, &w, &h, &code, &field));
    EXPECT_GE(fakev4l2_frames_dequeued(cam.capture), 3u);
}

// The metadata node alone must not be taken for the camera: were it opened, setting the format
// would fail and the user would see a broken camera instead of a missing one.
TEST_F(WebcamTest, MetadataNodeAloneIsNoCamera) {
    const int meta = fakev4l2_add_camera(devices_.path("video0").c_str(), "UVC Camera",
                                         kStreamingCapture | V4L2_CAP_META_CAPTURE);
    fakev4l2_set_device_caps(meta, kMetadataNode);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), -1);
    EXPECT_TRUE(logged("  This node of 'UVC Camera' captures no video (a metadata node?), passed over\n"));
    EXPECT_TRUE(logged("Couldn't open webcam dev file!\n"));
    EXPECT_EQ(fakev4l2_request_count(meta, VIDIOC_S_FMT), 0u);
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
}

// Two spots, one in each half of the frame, away from the centre lines.
constexpr ovx_scene::Spot kSpots[2] = {{20.0, 100.0, 5.0, 255}, {-130.0, -90.0, 5.0, 255}};

void two_spots(void*, unsigned, unsigned w, unsigned h, uint8_t* grey) {
    ovx_scene::render_spots(kSpots, 2, w, h, grey);
}

struct PaddingCase {
    const char* pixfmt;
    uint32_t padding; // bytes after every line
};

class PaddedLines : public WebcamTest, public ::testing::WithParamInterface<PaddingCase> {};

// Padding holds 0xFF: read as part of the image it would light stripes and shift every later
// line, so both spots must come out where they were drawn and nothing else.
TEST_P(PaddedLines, SpotsStayWhereTheyWereDrawn) {
    const PaddingCase& c = GetParam();
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_set_line_padding(cam, c.padding);
    fakev4l2_set_source(cam, &two_spots, nullptr);
    WebcamConfig cfg;
    cfg.pixfmt = c.pixfmt;
    configure(cfg);
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(5));
    ASSERT_TRUE(run.finish());
    for (const FrameRecord& f : run.frames()) {
        ASSERT_EQ(f.num_blobs, 2u) << "frame " << f.counter;
        for (const ovx_scene::Spot& s : kSpots) {
            double nearest = INFINITY;
            for (unsigned i = 0; i < f.num_blobs; ++i)
                nearest = std::min(nearest, std::hypot(f.blobs[i].x - s.x, f.blobs[i].y - s.y));
            EXPECT_LT(nearest, 0.1) << "spot at " << s.x << ", " << s.y << " frame " << f.counter;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PaddedLines,
                         ::testing::Values(PaddingCase{"YUYV", 64}, PaddingCase{"YUYV", 2},
                                           PaddingCase{"YU12", 32}, PaddingCase{"RGB3", 48},
                                           PaddingCase{"BGR3", 5}, PaddingCase{"GREY", 16}),
                         [](const auto& p) {
                             return std::string(p.param.pixfmt) + "_" +
                                    std::to_string(p.param.padding);
                         });

// An MJPEG-only camera asked for YUYV answers MJPG; its compressed bytes read as YUYV would be
// garbage spots. The set-up stops, says which format the camera gave and what to change.
TEST_F(WebcamTest, SubstitutedPixelFormatEndsTheSetUpWithAClearMessage) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_substitute_format(cam, fourcc("MJPG"));
    configure(WebcamConfig{}); // asks for YUYV
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), -1);
    EXPECT_EQ(ovx_int_cal_get_state(), ERROR);
    const std::string text = log_.text();
    EXPECT_NE(text.find("The camera cannot deliver pixel format YUYV: it answered MJPG instead."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("`ovix devices`"), std::string::npos);
    EXPECT_TRUE(logged("Couldn't set capture format!\n"));
    EXPECT_EQ(fakev4l2_frames_dequeued(cam), 0u);
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
}

// A camera without frame-rate control refuses VIDIOC_S_PARM; it is used at its own rate, and
// the log says so once.
TEST_F(WebcamTest, RefusedFrameRateLeavesTheCameraAtItsOwnRate) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_fail_request(cam, VIDIOC_S_PARM, ENOTTY, 0, -1);
    fakev4l2_set_source(cam, &two_spots, nullptr);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(10));
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.result(), 0);
    EXPECT_EQ(run.frames().back().num_blobs, 2u);
    EXPECT_EQ(count_lines_starting("The camera has no frame-rate control"), 1u);
    EXPECT_TRUE(logged("The camera has no frame-rate control (Inappropriate ioctl for device): it "
                       "runs at its own rate, not at the 30/1 fps asked for.\n"));
}

// The lens figures the driver hands the core: the webcam default, or the device's setting.
TEST_F(WebcamTest, FieldOfViewReachesTheCore) {
    struct Case {
        const char* extra;
        float expected;
    };
    for (const Case c : {Case{"", 60.0f}, Case{"Field-of-view = \"75\"\n", 75.0f}}) {
        SCOPED_TRACE(c.extra);
        fakev4l2_reset();
        devices_.add_camera("video0", "UVC Camera");
        WebcamConfig cfg;
        cfg.extra = c.extra;
        configure(cfg);
        CaptureRun run(webcam, "uvc");
        ASSERT_TRUE(run.wait_frames(1));
        ASSERT_TRUE(run.finish());
        EXPECT_FLOAT_EQ(run.ccb().field_of_view, c.expected);
        EXPECT_EQ(run.ccb().blob_space_width, 640u);
    }
}

} // namespace
