// What the webcam driver tests share: a directory of fake device files, the webcam settings,
// and a capture run on its own thread that records the frames it delivers.
#pragma once

#include <linux/videodev2.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/capture/cal.h"
#include "testing/fakev4l2/fake_v4l2.h"
#include "testing/support/temp_home.h"
#include "testing/support/log_capture.h"

namespace wc_test {

using namespace std::chrono_literals;

constexpr uint32_t kStreamingCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
           static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
}
constexpr uint32_t fourcc_of(const char* s) {
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
           static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
}

// A fresh directory for device files, named by OVIX_V4L_DEV_DIR while the object lives.
class DeviceDir {
  public:
    DeviceDir();
    ~DeviceDir();
    DeviceDir(const DeviceDir&) = delete;
    DeviceDir& operator=(const DeviceDir&) = delete;
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& node) const { return dir_ + "/" + node; }
    // A plain file that is no registered camera.
    void add_plain_file(const std::string& node) const;
    // A camera at node listing every format ovix reads (YUYV first, then YU12, YV12, RGB3, BGR3,
    // GREY), each at 640 x 480 and 30 or 25 frames a second.
    int add_camera(const std::string& node, const std::string& card,
                   uint32_t caps = kStreamingCapture) const;
    // A streaming camera that lists nothing yet.
    int add_bare_camera(const std::string& node, const std::string& card) const;

  private:
    std::string dir_;
};

// The device section "Webcam" of a configuration and the Global entry naming it.
struct WebcamConfig {
    std::string device = "Webcam"; // "Capture-device"; "Webcam-face" for libft
    std::string id = "uvc";
    std::string pixfmt = "YUYV"; // empty: no "Pixel-format" entry
    std::string resolution = "640 x 480";
    std::string fps = "30/1";
    int threshold = 140;
    int min_blob = 4;
    int max_blob = 1024;
    bool flip = false;
    std::string extra;  // more lines for the section
    std::string global; // more lines for the Global section
    std::string text() const;
};

struct FrameRecord {
    unsigned counter = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned num_blobs = 0;
    std::array<blob_type, 3> blobs{};
};

// ovx_int_cal_run on its own thread. The hook runs on the tracking thread for every frame,
// after it was recorded. One run at a time per process.
class CaptureRun {
  public:
    using Hook = std::function<void(const FrameRecord&)>;
    CaptureRun(cal_device_category_type category, const std::string& id, Hook hook = nullptr);
    ~CaptureRun();
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;

    bool wait_frames(unsigned n, std::chrono::milliseconds timeout = 10s) const;
    bool wait_state(ovx_state_type state, std::chrono::milliseconds timeout = 5s) const;
    // Waits for the run to end by itself.
    bool join(std::chrono::milliseconds timeout = 5s);
    // Asks for a shutdown and waits for the run to end.
    bool finish(std::chrono::milliseconds timeout = 5s);
    bool done() const { return done_.load(); }
    int result() const { return result_.load(); }
    std::vector<FrameRecord> frames() const;
    unsigned frame_count() const;
    const camera_control_block& ccb() const { return ccb_; }

  private:
    static int on_frame(camera_control_block* ccb, frame_type* f);

    camera_control_block ccb_{};
    Hook hook_;
    mutable std::mutex mx_;
    std::vector<FrameRecord> frames_;
    std::atomic<bool> done_{false};
    std::atomic<int> result_{-2};
    std::thread thread_;
};

// Every test gets a private HOME and device directory and a camera double without cameras.
class WebcamTest : public ::testing::Test {
  protected:
    WebcamTest();
    ~WebcamTest() override;
    // Writes the configuration and has the preferences store read it.
    void configure(const WebcamConfig& config);
    // Log lines since the test started, each with its line end.
    std::vector<std::string> log_lines() const;
    bool logged(const std::string& line) const;
    // Position of line in the log since the test started, -1 when absent.
    long log_index(const std::string& line) const;
    std::size_t count_lines_starting(const std::string& prefix) const;

    ovx_test::TempHome home_;
    DeviceDir devices_;
    ovx_test::LogCapture log_;
};

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

} // namespace wc_test
