// The camera and format lists that libwc and libft offer a configuration tool.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/webcam/webcam_enum.h"
#include "tests/webcam/webcam_env.h"

// Found by argument lookup from the standard library and GoogleTest: global like the type.
static bool operator==(const webcam_format& a, const webcam_format& b) {
    // Compares all the fields, so a failing list shows up whichever number differs. A field added
    // to webcam_format must be added here too, or the record checks below would pass over it.
    return a.i == b.i && a.fourcc == b.fourcc && a.w == b.w && a.h == b.h &&
           a.fps_num == b.fps_num && a.fps_den == b.fps_den;
}

// GoogleTest calls this when a comparison of records fails; without it the message would show raw
// bytes.
static void PrintTo(const webcam_format& f, std::ostream* os) {
    *os << "(" << f.i << ", " << f.fourcc << ", " << f.w << "x" << f.h << ", " << f.fps_num
        << "/" << f.fps_den << ")";
}

namespace {

using namespace wc_test;

// The three exported functions of one driver library, opened from the build's driver directory.
struct EnumLibrary {
    void* handle = nullptr;
    // The three pointers stay null when the library or a symbol is missing, which ready() reports.
    int (*enum_webcams)(char***) = nullptr;
    int (*enum_formats)(const char*, webcam_formats*) = nullptr;
    int (*cleanup)(webcam_formats*) = nullptr;

    explicit EnumLibrary(const char* name) {
        const char* dir = std::getenv("OVIX_LIB_DIR");
        // The directory is joined without a separator, so OVIX_LIB_DIR has to end in a slash. When
        // it is unset the bare name, such as libwc.so.0, goes through the loader's usual search.
        const std::string path = std::string(dir != nullptr ? dir : "") + name + ".so.0";
        // RTLD_NOW resolves every function at load, so an undefined one fails here and not in the
        // middle of a test.
        handle = dlopen(path.c_str(), RTLD_NOW);
        if (handle == nullptr)
            return;
        enum_webcams = reinterpret_cast<int (*)(char***)>(dlsym(handle, "ovx_int_enum_webcams"));
        enum_formats = reinterpret_cast<int (*)(const char*, webcam_formats*)>(
            dlsym(handle, "ovx_int_enum_webcam_formats"));
        cleanup = reinterpret_cast<int (*)(webcam_formats*)>(
            dlsym(handle, "ovx_int_enum_webcam_formats_cleanup"));
    }
    ~EnumLibrary() {
        if (handle != nullptr)
            dlclose(handle);
    }
    bool ready() const { return enum_webcams && enum_formats && cleanup; }
};

class WebcamEnum : public WebcamTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // Opened after the WebcamTest base is set up and closed before it is torn down.
    EnumLibrary lib{GetParam()};

    // A fatal failure in SetUp keeps the test body from running, so no test calls through a null
    // pointer.
    void SetUp() override { ASSERT_TRUE(lib.ready()) << dlerror(); }

    // A camera with no formats yet.
    int bare_camera(const std::string& node, const std::string& card) {
        return fakev4l2_add_camera(devices_.path(node).c_str(), card.c_str(), kStreamingCapture);
    }

    // Copies the records, so the vector does not depend on the library's array; zero entries give
    // an empty vector.
    std::vector<webcam_format> records(const webcam_formats& f) {
        return {f.formats, f.formats + f.entries};
    }
};

TEST_P(WebcamEnum, DiscreteIntervalsGiveOneRecordEach) {
    const int cam = bare_camera("video0", "UVC Camera");
    const int fmt = fakev4l2_add_format(cam, fourcc("YUYV"), "YUYV 4:2:2");
    const int size = fakev4l2_add_discrete_size(cam, fmt, 640, 480);
    fakev4l2_add_discrete_interval(cam, fmt, size, 1, 30);
    fakev4l2_add_discrete_interval(cam, fmt, size, 1, 15);
    webcam_formats f{};
    // The lower-case id finds "UVC Camera", so case is ignored and part of the name is enough. The
    // result counts records, not formats: one format with one size and two intervals gives 2.
    ASSERT_EQ(lib.enum_formats("uvc", &f), 2);
    EXPECT_EQ(f.entries, 2);
    const uint32_t code = fourcc("YUYV");
    EXPECT_EQ(records(f), (std::vector<webcam_format>{{0, code, 640, 480, 1, 30},
                                                      {0, code, 640, 480, 1, 15}}));
    ASSERT_NE(f.fmt_strings, nullptr);
    EXPECT_STREQ(f.fmt_strings[0], "YUYV 4:2:2");
    // There is one string per format, ended by a null pointer: two records here, but a single
    // string.
    EXPECT_EQ(f.fmt_strings[1], nullptr);
    EXPECT_TRUE(logged("Supported format: YUYV 4:2:2\n"));
    EXPECT_TRUE(logged("Frame size 640 x 480\n"));
    // The log shows frames per second, the inverse of the interval: 1/30 s appears as 30.000000.
    EXPECT_TRUE(logged("Supported framerate: 30.000000\n"));
    EXPECT_TRUE(logged("Supported framerate: 15.000000\n"));
    EXPECT_TRUE(logged("VIDIOC_ENUM_FMT: ")); // every run ends with this line
    EXPECT_EQ(f.fourccs[0], code);
    EXPECT_EQ(lib.cleanup(&f), 0);
    EXPECT_EQ(f.fmt_strings, nullptr);
    EXPECT_EQ(f.formats, nullptr);
    EXPECT_EQ(f.fourccs, nullptr);
    // After cleanup the count no longer says anything about the arrays, which are gone.
    EXPECT_EQ(f.entries, 2); // left as it was
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
}

// An interval range has no list of values to copy, so the libraries report its two ends as
// separate records, for the stepwise and the continuous kind alike.
TEST_P(WebcamEnum, SteppedIntervalsGiveTheirEnds) {
    const uint32_t yuyv = fourcc("YUYV");
    const uint32_t rgb = fourcc("RGB3");
    const int cam = bare_camera("video0", "UVC Camera");
    const int f0 = fakev4l2_add_format(cam, yuyv, "YUYV");
    const int s0 = fakev4l2_add_discrete_size(cam, f0, 320, 240);
    fakev4l2_add_stepwise_interval(cam, f0, s0, V4L2_FRMIVAL_TYPE_STEPWISE, 1, 30, 1, 5, 1, 1);
    const int s1 = fakev4l2_add_discrete_size(cam, f0, 640, 480);
    fakev4l2_add_stepwise_interval(cam, f0, s1, V4L2_FRMIVAL_TYPE_CONTINUOUS, 1, 60, 1, 1, 1, 1);
    const int f1 = fakev4l2_add_format(cam, rgb, "RGB24");
    fakev4l2_add_discrete_size(cam, f1, 160, 120); // no intervals at all
    const int s3 = fakev4l2_add_discrete_size(cam, f1, 176, 144);
    // Kind 7 is logged and gives no record, but it does not stop the enumeration or make it fail.
    fakev4l2_add_stepwise_interval(cam, f1, s3, 7, 1, 30, 1, 5, 1, 1); // an unknown kind
    webcam_formats f{};
    // Two ends for 320 x 240, two for 640 x 480, one record for the size without intervals and
    // none for the unknown kind make 5.
    ASSERT_EQ(lib.enum_formats("UVC", &f), 5);
    EXPECT_EQ(records(f), (std::vector<webcam_format>{{0, yuyv, 320, 240, 1, 30},
                                                      {0, yuyv, 320, 240, 1, 5},
                                                      {0, yuyv, 640, 480, 1, 60},
                                                      {0, yuyv, 640, 480, 1, 1},
                                                      {1, rgb, 160, 120, 30, 1}}));
    EXPECT_STREQ(f.fmt_strings[1], "RGB24");
    EXPECT_EQ(f.fmt_strings[2], nullptr);
    // The log puts the denominator first: the interval 1/30 is written as 30/1.
    EXPECT_TRUE(logged("Supported framerate from 30/1 to 5/1 with step 1/1"));
    EXPECT_TRUE(logged("VIDIOC_ENUM_FRAMEINTERVALS: "));
    EXPECT_TRUE(logged("Unsupported framerate spec format 7!\n"));
    lib.cleanup(&f);
}

TEST_P(WebcamEnum, SteppedFrameSizeGivesTheFormatOnly) {
    const int cam = bare_camera("video0", "UVC Camera");
    const int fmt = fakev4l2_add_format(cam, fourcc("YUYV"), "YUYV");
    fakev4l2_add_stepwise_size(cam, fmt, V4L2_FRMSIZE_TYPE_STEPWISE, 160, 1280, 16, 120, 720, 8);
    webcam_formats f{};
    // Zero is a success without records, unlike the -1 for a camera that is not found.
    ASSERT_EQ(lib.enum_formats("uvc", &f), 0);
    EXPECT_EQ(f.entries, 0);
    EXPECT_STREQ(f.fmt_strings[0], "YUYV");
    EXPECT_EQ(f.fmt_strings[1], nullptr);
    // No record carries its code, so the list of codes must: the driver can still take it.
    ASSERT_NE(f.fourccs, nullptr);
    EXPECT_EQ(f.fourccs[0], fourcc("YUYV"));
    // 3 is the value of V4L2_FRMSIZE_TYPE_STEPWISE.
    EXPECT_TRUE(logged("Unsupported framesize format! 3\n"));
    lib.cleanup(&f);
}

TEST_P(WebcamEnum, UnknownCameraLeavesTheResultAlone) {
    devices_.add_camera("video0", "UVC Camera");
    // The pointers are marks that must not be dereferenced or freed. A library that cleared or
    // filled the result before finding the camera would change them, and for the same reason this
    // test does not call cleanup.
    webcam_formats f{reinterpret_cast<char**>(0x1), reinterpret_cast<webcam_format*>(0x2), 42};
    EXPECT_EQ(lib.enum_formats("Logitech", &f), -1);
    EXPECT_EQ(f.fmt_strings, reinterpret_cast<char**>(0x1));
    EXPECT_EQ(f.formats, reinterpret_cast<webcam_format*>(0x2));
    EXPECT_EQ(f.entries, 42);
    // A null id is refused with the same -1, but with a message of its own.
    EXPECT_EQ(lib.enum_formats(nullptr, &f), -1);
    EXPECT_TRUE(logged("Please spacify webcam Id!\n"));
}

// Of five nodes two are listed: video1 cannot stream, radio0 is not named like a video node and
// video3 is no camera.
TEST_P(WebcamEnum, CameraListHoldsTrimmedNamesOfStreamingCaptureDevices) {
    devices_.add_camera("video0", "  UVC Camera (046d:0825)");
    devices_.add_camera("video1", "Still only", V4L2_CAP_VIDEO_CAPTURE);
    devices_.add_camera("video2", "\tTab Cam");
    devices_.add_camera("radio0", "Not a video node");
    devices_.add_plain_file("video3");
    char** ids = nullptr;
    ASSERT_EQ(lib.enum_webcams(&ids), 2);
    std::vector<std::string> names;
    // The caller owns each string as well as the array, and a null pointer marks the end.
    for (char** s = ids; *s != nullptr; ++s) {
        names.emplace_back(*s);
        free(*s);
    }
    free(ids);
    // Directory entries come in no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Tab Cam", "UVC Camera (046d:0825)"}));
    EXPECT_TRUE(logged("  Found V4L2 webcam but it doesn't support streaming:-(\n"));
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
}

// A UVC camera's metadata node carries the camera's card name and the whole device's
// capabilities; only its device_caps say it captures no video. The camera is listed once.
TEST_P(WebcamEnum, MetadataNodeIsNotListed) {
    constexpr uint32_t whole_device = kStreamingCapture | V4L2_CAP_META_CAPTURE;
    const int meta = fakev4l2_add_camera(devices_.path("video1").c_str(), "UVC Camera", whole_device);
    // The node's own capabilities still include streaming, so a check for streaming alone would
    // list it; the missing video capture is what rules it out.
    fakev4l2_set_device_caps(meta, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING);
    const int capture = devices_.add_camera("video0", "UVC Camera", whole_device);
    fakev4l2_set_device_caps(capture, kStreamingCapture);
    char** ids = nullptr;
    // Both nodes have the same card name, so listing the metadata node would give 2 here.
    ASSERT_EQ(lib.enum_webcams(&ids), 1);
    EXPECT_STREQ(ids[0], "UVC Camera");
    EXPECT_EQ(ids[1], nullptr);
    for (char** s = ids; *s != nullptr; ++s)
        free(*s);
    free(ids);
}

// One node that cannot be opened fails the whole list, even though video0 is usable. The list is
// not read or freed after the -1.
TEST_P(WebcamEnum, CameraListFailsOnADeviceThatCannotBeOpened) {
    devices_.add_camera("video0", "UVC Camera");
    const int locked = devices_.add_camera("video1", "Locked Camera");
    fakev4l2_set_open_error(locked, EACCES);
    char** ids = nullptr;
    EXPECT_EQ(lib.enum_webcams(&ids), -1);
    EXPECT_TRUE(logged("Can't open file '" + devices_.path("video1") + "'!\n"));
    // The failing path must close what it opened as well.
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
}

TEST_P(WebcamEnum, EmptyDirectoryListsNoCamera) {
    char** ids = nullptr;
    // An empty list is a success and still allocates the array with its closing null pointer, so
    // the caller frees it as usual.
    ASSERT_EQ(lib.enum_webcams(&ids), 0);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], nullptr);
    free(ids);
}

// Runs each test above once per library, which holds both to the same results and log messages.
INSTANTIATE_TEST_SUITE_P(Builds, WebcamEnum, ::testing::Values("libwc", "libft"));

} // namespace
