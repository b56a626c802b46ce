// The camera's picture reaches the preview record only while a viewer looks: the run loop and
// libft against the libv4l2 double, with the server's preview publisher as the frame callback.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "server/preview_publisher.h"
#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

// Left half bright, right half dark: a picture no background or blob drawing makes.
void halves(void*, unsigned, unsigned w, unsigned h, uint8_t* grey) {
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            grey[y * w + x] = x < w / 2 ? 200 : 40;
}

// What the frame callback saw; the clock it hands the publisher is the test's (10 ms a frame).
struct Host {
    ovx_server::PreviewPublisher preview;
    std::atomic<int64_t> now{1000};
    std::mutex mx;
    unsigned frames_with_picture = 0; // the driver drew into the bitmap handed over
    unsigned frames_without = 0;
    unsigned frames_since_mark = 0;
    bool picture_right = true; // every handed-over picture showed the camera's halves
    const uint8_t* first_buffer = nullptr;
    bool one_buffer = true; // the same buffer every frame: no allocation per frame
};
Host* host = nullptr;

int on_frame(camera_control_block*, frame_type* f) {
    Host& h = *host;
    std::lock_guard lock(h.mx);
    if (f->bitmap != nullptr) {
        ++h.frames_with_picture;
        h.picture_right = h.picture_right && f->bitmap[10] == 200 && f->bitmap[f->width - 10] == 40;
        if (h.first_buffer == nullptr)
            h.first_buffer = f->bitmap;
        h.one_buffer = h.one_buffer && f->bitmap == h.first_buffer;
    } else {
        ++h.frames_without;
    }
    ++h.frames_since_mark;
    // The clock goes on 10 ms a frame, so the publisher writes the record every fourth frame.
    f->bitmap = h.preview.offer(f, nullptr, h.now += 10);
    return 0;
}

class WebcamPreview : public WebcamTest {
  protected:
    template <typename F>
    bool wait_frames(unsigned n, F&& also) {
        {
            std::lock_guard lock(h_.mx);
            h_.frames_since_mark = 0;
        }
        return wait_until(
            [&] {
                std::lock_guard lock(h_.mx);
                return h_.frames_since_mark >= n && also();
            },
            10s);
    }
    Host h_;
};

TEST_F(WebcamPreview, PictureOnlyWhileAViewerLooks) {
    host = &h_;
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_set_source(cam, &halves, nullptr);
    // The face webcam: its driver sees the camera's grey picture as it is (the infrared one's
    // picture is already thresholded).
    WebcamConfig config;
    config.device = "Webcam-face";
    configure(config);
    const std::string path = home_.path() + "/preview.view";
    h_.preview.set_path(path);

    camera_control_block ccb{};
    ccb.device.category = webcam_ft;
    ccb.device.device_id = strdup("uvc");
    std::atomic<bool> done{false};
    std::thread run([&] {
        ovx_int_cal_run(&ccb, &on_frame);
        done = true;
    });

    // Nobody looks: the driver is handed no bitmap.
    ASSERT_TRUE(wait_frames(5, [] { return true; }));
    {
        std::lock_guard lock(h_.mx);
        EXPECT_EQ(h_.frames_with_picture, 0u);
    }
    // A viewer asks: from the next frame on, the driver draws into the publisher's buffer.
    ASSERT_TRUE(h_.preview.request(h_.now.load()));
    ASSERT_TRUE(wait_frames(5, [&] { return h_.frames_with_picture >= 5; }));
    // The lease runs out: no picture any more.
    h_.now += OVX_VIEW_LEASE_MS + 1;
    ASSERT_TRUE(wait_frames(2, [] { return true; }));
    unsigned with = 0;
    {
        std::lock_guard lock(h_.mx);
        with = h_.frames_with_picture;
    }
    ASSERT_TRUE(wait_frames(5, [] { return true; }));

    ASSERT_TRUE(wait_until(
        [&] {
            if (!done)
                ovx_int_cal_shutdown();
            return done.load();
        },
        5s));
    run.join();
    free(ccb.device.device_id);

    std::lock_guard lock(h_.mx);
    EXPECT_EQ(h_.frames_with_picture, with) << "a picture was drawn after the lease ended";
    EXPECT_TRUE(h_.picture_right);
    EXPECT_TRUE(h_.one_buffer);

    // The record shows the camera's picture scaled down, not the empty background.
    ovx_view_record r{};
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pread(fd, &r, sizeof r, 0), static_cast<ssize_t>(sizeof r));
    close(fd);
    EXPECT_EQ(r.image_w, 160u);
    EXPECT_EQ(r.image_h, 120u);
    EXPECT_EQ(r.camera_w, 640u);
    EXPECT_EQ(r.pixels[60 * 160 + 20], 200);
    EXPECT_EQ(r.pixels[60 * 160 + 140], 40);
    host = nullptr;
}

} // namespace
