// The capture mode libwc asks a camera for: taken from what the camera lists, whether the
// configuration names a pixel format, size and rate or not (`ovix config init` writes none
// when the camera is not connected).
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

// A camera's list: formats in order, each with sizes, each with rates (frames a second; a
// stepwise size when w is 0).
struct ListedSize {
    unsigned w;
    unsigned h;
    // An entry is a duration, so {1, 30} is 30 frames a second and {1001, 30000} is about 29.97.
    // The list stays empty for a stepwise size, which is registered without rates.
    std::vector<std::pair<unsigned, unsigned>> intervals; // seconds per frame, num/den
};
struct ListedFormat {
    const char* code;
    std::vector<ListedSize> sizes;
};
using CameraListing = std::vector<ListedFormat>;

// Registers the camera from the outside in, because the number returned for a format is needed to
// add its sizes, and the number of a size to add its rates. An empty listing leaves a camera that
// lists no formats. The returned handle is what the tests later query the double with.
int add_listed_camera(const DeviceDir& dir, const CameraListing& listing) {
    const int cam = dir.add_bare_camera("video0", "UVC Camera");
    for (const ListedFormat& f : listing) {
        // The code serves twice: converted to a number as the pixel format, and as text for the
        // description.
        const int fmt = fakev4l2_add_format(cam, fourcc_of(f.code), f.code);
        for (const ListedSize& s : f.sizes) {
            if (s.w == 0) {
                // The range runs from 160 to 1280 in steps of 16 and from 120 to 720 in steps of
                // 8. 640 x 480 lies on that grid (160 + 30 * 16, 120 + 45 * 8), so the size the
                // SizesInARange case asks for is one the camera can give.
                fakev4l2_add_stepwise_size(cam, fmt, V4L2_FRMSIZE_TYPE_STEPWISE, 160, 1280, 16, 120, 720, 8);
                continue;
            }
            const int size = fakev4l2_add_discrete_size(cam, fmt, s.w, s.h);
            for (const auto& [num, den] : s.intervals)
                fakev4l2_add_discrete_interval(cam, fmt, size, num, den);
        }
    }
    return cam;
}

// Has to stay above the listings that copy it: these are objects built at run time, in the order
// they are defined within the file.
const std::vector<std::pair<unsigned, unsigned>> at30 = {{1, 30}};

struct ModeCase {
    const char* name;
    CameraListing camera;
    const char* pixfmt; // "" for none
    const char* resolution;
    // Frames a second as a fraction in text, the inverse of the interval expected below: "30/1"
    // here becomes 1/30 there. The value "thirty" also switches on a second log check in the test.
    const char* fps;
    // What the driver asks for.
    const char* fourcc;
    uint32_t w;
    uint32_t h;
    // Compared number by number, not as a quotient, so an equal rate written with other terms
    // would fail.
    uint32_t interval_num;
    uint32_t interval_den;
    const char* logged; // a line of the log, whole
};

class WebcamMode : public WebcamTest, public ::testing::WithParamInterface<ModeCase> {};

// Configures the wish, lets the camera stream, then reads back from the double what the driver
// last set. Checking the request as well as the log line catches a driver that reports one mode
// and asks for another.
TEST_P(WebcamMode, AsksForAModeTheCameraLists) {
    const ModeCase& c = GetParam();
    const int cam = add_listed_camera(devices_, c.camera);
    WebcamConfig cfg;
    cfg.pixfmt = c.pixfmt;
    cfg.resolution = c.resolution;
    cfg.fps = c.fps;
    configure(cfg);
    CaptureRun run(webcam, "uvc");
    // Three delivered frames show that the chosen mode really streams, and that the set-up is over
    // before the run is ended and the double is queried.
    ASSERT_TRUE(run.wait_frames(3)) << log_.text();
    ASSERT_TRUE(run.finish());
    uint32_t w = 0, h = 0, code = 0, field = 0;
    ASSERT_TRUE(fakev4l2_last_format(cam, &w, &h, &code, &field));
    EXPECT_EQ(code, fourcc_of(c.fourcc));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    uint32_t num = 0, den = 0;
    ASSERT_TRUE(fakev4l2_last_timeperframe(cam, &num, &den));
    EXPECT_EQ(num, c.interval_num);
    EXPECT_EQ(den, c.interval_den);
    // The newline pins the end of the line, so a message that goes on with a further remark, such
    // as an unlisted size, does not pass for the shorter one.
    EXPECT_TRUE(logged(std::string(c.logged) + "\n")) << log_.text();
    // A case holds one expected line, but the one with both entries unreadable logs two: its own
    // is about the Resolution, and this is the one for the Fps. The std::string makes this a
    // comparison of text, not of pointers.
    if (std::string(c.fps) == "thirty") {
        EXPECT_TRUE(logged("The Fps of the webcam cannot be read (it reads like \"30/1\"): taking a rate the "
                           "camera lists.\n"));
    }
    EXPECT_TRUE(logged("Webcam initialized OK!\n"));
}

// Most cases share this listing, and its order and rates matter. MJPG comes first so that taking
// the first readable format means skipping one. YUYV offers its largest size at 10 frames a second
// only, so a wish for 800 x 600 at 30 ends at 640 x 480. At that size 25 frames a second falls
// between the listed 15 and 30, and the faster one is expected.
const CameraListing jpeg_then_yuyv = {
    {"MJPG", {{640, 480, at30}, {1280, 720, at30}}},
    {"YUYV", {{1280, 720, {{1, 10}}}, {640, 480, {{1, 30}, {1, 15}}}, {320, 240, at30}}},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores. Where a rate differs from the wish, the log tells of it for 60 against 30, but not
// for 29.97, which counts as 30.
INSTANTIATE_TEST_SUITE_P(
    Cameras, WebcamMode,
    ::testing::Values(
        ModeCase{"NoFormatTakesTheFirstReadable", jpeg_then_yuyv, "", "640 x 480", "30/1", "YUYV", 640, 480, 1, 30,
                 "Pixel format: taking YUYV 640x480 at 30 fps, the camera's first that ovix can read (MJPG "
                 "passed over: ovix cannot decode it)."},
        ModeCase{"UnlistedSizeGivesTheNearestListed", jpeg_then_yuyv, "", "800 x 600", "30/1", "YUYV", 640, 480, 1,
                 30,
                 "Pixel format: taking YUYV 640x480 at 30 fps, the camera's first that ovix can read (MJPG "
                 "passed over: ovix cannot decode it); the camera lists no 800 x 600 (Resolution) for YUYV."},
        ModeCase{"ListedSizeAsConfigured", jpeg_then_yuyv, "YUYV", "320 x 240", "30/1", "YUYV", 320, 240, 1, 30,
                 "Pixel format: taking YUYV 320x240 at 30 fps, the configured format."},
        // 1280 x 720 is nearer to 640 x 480, but comes at 10 frames a second only: a smaller size
        // that keeps up wins.
        ModeCase{"ASizeThatKeepsUpWins",
                 {{"YUYV", {{1280, 720, {{1, 10}}}, {1920, 1080, {{1, 5}}}, {320, 240, at30}}}}, "", "640 x 480",
                 "30/1", "YUYV", 320, 240, 1, 30,
                 "Pixel format: taking YUYV 320x240 at 30 fps, the camera's first that ovix can read; the "
                 "camera lists no 640 x 480 (Resolution) for YUYV."},
        ModeCase{"UnlistedRateGivesTheNextFasterListed", jpeg_then_yuyv, "YUYV", "640 x 480", "25/1", "YUYV", 640,
                 480, 1, 30,
                 "Pixel format: taking YUYV 640x480 at 30 fps, the configured format; it lists no 25 fps (Fps) "
                 "at 640 x 480."},
        ModeCase{"UnreadableResolutionAndFpsAreLeftOut", jpeg_then_yuyv, "", "640 by 480", "thirty", "YUYV", 640,
                 480, 1, 30, "The Resolution of the webcam cannot be read (it reads like \"640 x 480\"): taking a "
                             "size the camera lists."},
        ModeCase{"FormatInAnotherCase", jpeg_then_yuyv, "yuyv", "640 x 480", "30/1", "YUYV", 640, 480, 1, 30,
                 "Pixel format: taking YUYV 640x480 at 30 fps, the configured format."},
        ModeCase{"PlanarOnly", {{"YU12", {{1280, 720, at30}, {640, 480, at30}}}}, "", "640 x 480", "30/1", "YU12",
                 640, 480, 1, 30, "Pixel format: taking YU12 640x480 at 30 fps, the camera's first that ovix can read."},
        ModeCase{"GreyInfrared", {{"GREY", {{640, 480, {{1, 60}}}}}}, "", "640 x 480", "30/1", "GREY", 640, 480, 1,
                 60, "Pixel format: taking GREY 640x480 at 60 fps, the camera's first that ovix can read; it lists "
                     "no 30 fps (Fps) at 640 x 480."},
        // NTSC rates are asked for as the camera lists them.
        ModeCase{"NtscRate", {{"YUYV", {{640, 480, {{1001, 30000}}}}}}, "", "640 x 480", "30/1", "YUYV", 640, 480,
                 1001, 30000, "Pixel format: taking YUYV 640x480 at 29.97 fps, the camera's first that ovix can read."},
        ModeCase{"SizesInARange", {{"YUYV", {{0, 0, {}}}}}, "", "640 x 480", "30/1", "YUYV", 640, 480, 1, 30,
                 "Pixel format: taking YUYV, the camera's first that ovix can read; the camera lists no fixed "
                 "sizes for YUYV: it answers the size it can give."}),
    [](const auto& p) { return std::string(p.param.name); });

struct RefusalCase {
    const char* name;
    CameraListing camera;
    const char* pixfmt;
    // The text after the "Webcam 'uvc': " prefix, without the newline; the test adds both.
    const char* logged;
};

class WebcamModeRefused : public WebcamTest, public ::testing::WithParamInterface<RefusalCase> {};

// A camera that gives nothing ovix reads, or not the configured format, is never asked to
// stream: the log says what it offers and what to change.
TEST_P(WebcamModeRefused, SaysWhatTheCameraOffers) {
    const RefusalCase& c = GetParam();
    const int cam = add_listed_camera(devices_, c.camera);
    WebcamConfig cfg;
    // Only the pixel format varies here; the resolution and rate keep the defaults of
    // WebcamConfig.
    cfg.pixfmt = c.pixfmt;
    configure(cfg);
    CaptureRun run(webcam, "uvc");
    // Nothing asks the run to stop: it has to end by itself, since the set-up fails before a frame
    // could arrive.
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), -1);
    EXPECT_EQ(ovx_int_cal_get_state(), ERROR);
    EXPECT_TRUE(logged(std::string("Webcam 'uvc': ") + c.logged + "\n")) << log_.text();
    EXPECT_TRUE(logged("Couldn't set capture format!\n"));
    // No format request at all means that the refusal came from the listing alone, not from an
    // answer of the camera to a trial.
    EXPECT_EQ(fakev4l2_request_count(cam, VIDIOC_S_FMT), 0u);
    // The node had to be opened to read its listing, so the failure path must close it again.
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
}

// NothingListed leaves the pixel format out as well, so there is nothing to fall back on. With a
// format configured, the same empty listing is accepted, as the last test shows.
INSTANTIATE_TEST_SUITE_P(
    Cameras, WebcamModeRefused,
    ::testing::Values(
        RefusalCase{"OnlyMjpeg", {{"MJPG", {{640, 480, at30}}}}, "",
                    "the camera offers only MJPG, which ovix cannot read (ovix reads YUYV, YU12, YV12, RGB3, "
                    "BGR3 or GREY): use a camera that offers one of those."},
        RefusalCase{"FormatNotListed", jpeg_then_yuyv, "NV12",
                    "the camera does not offer the configured Pixel-format 'NV12': it offers MJPG and YUYV; set "
                    "Pixel-format to YUYV (which ovix can read), or remove the entry to take the first of them."},
        RefusalCase{"ListedButCompressed", jpeg_then_yuyv, "MJPG",
                    "the configured Pixel-format MJPG is compressed or otherwise unknown to ovix, which cannot "
                    "read it; set Pixel-format to YUYV (which ovix can read), or remove the entry to take the "
                    "first of them."},
        RefusalCase{"NothingListed", {}, "",
                    "the camera lists no pixel formats: name the one it delivers with Pixel-format (YUYV, YU12, "
                    "YV12, RGB3, BGR3 or GREY)."}),
    [](const auto& p) { return std::string(p.param.name); });

// A camera that lists nothing is still asked for a configured format as it stands.
TEST_F(WebcamTest, ACameraThatListsNothingGetsTheConfiguredFormat) {
    // No formats are added after this call, so the driver has no list to check the configured
    // format against.
    const int cam = devices_.add_bare_camera("video0", "UVC Camera");
    configure(WebcamConfig{}); // YUYV, 640 x 480, 30/1
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(3));
    ASSERT_TRUE(run.finish());
    uint32_t w = 0, h = 0, code = 0, field = 0;
    ASSERT_TRUE(fakev4l2_last_format(cam, &w, &h, &code, &field));
    // The configured values must arrive unchanged, as there was no listed mode to adjust them to.
    EXPECT_EQ(code, fourcc("YUYV"));
    EXPECT_EQ(w, 640u);
}

} // namespace
