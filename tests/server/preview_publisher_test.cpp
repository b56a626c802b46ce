// The preview record the server writes from a frame: the face tracker's report and the pose's
// held flag travel with the picture, and a face tracker's virtual blobs are not drawn.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/preview_publisher.h"
#include "testing/support/temp_home.h"

namespace {

ovx_view_record read_record(const std::string& path) {
    ovx_view_record r{};
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        EXPECT_EQ(pread(fd, &r, sizeof r, 0), static_cast<ssize_t>(sizeof r));
        close(fd);
    }
    return r;
}

struct FaceFrame {
    std::vector<uint8_t> picture = std::vector<uint8_t>(640 * 480, 90);
    std::vector<blob_type> blobs = std::vector<blob_type>(3, blob_type{0.0f, 0.0f, 30});
    frame_type f{};
    FaceFrame() {
        f.width = 640;
        f.height = 480;
        f.bitmap = picture.data();
        f.bloblist.blobs = blobs.data();
        f.bloblist.num_blobs = 3;
    }
};

class PreviewRecord : public testing::Test {
  protected:
    PreviewRecord() { preview_.set_path(home_.path() + "/p.view"); }
    ovx_test::TempHome home_;
    ovx_server::PreviewPublisher preview_;
};

TEST_F(PreviewRecord, CarriesTheFaceReportAndTheHeldFlag) {
    ASSERT_TRUE(preview_.request(1000));
    FaceFrame frame;
    face_report_type& face = frame.f.face;
    face.reported = 1;
    face.confidence = 0.25f;
    face.box_x = 200;
    face.box_y = 120;
    face.box_w = 240;
    face.box_h = 260;
    face.num_points = 68;
    for (unsigned i = 0; i < 68; ++i) {
        face.points_x[i] = 210.0f + static_cast<float>(i);
        face.points_y[i] = 130.0f + static_cast<float>(i) / 2;
    }
    pose_t pose{};
    pose.held = 1;
    pose.confidence = 25;
    EXPECT_NE(preview_.offer(&frame.f, &pose, 1100), nullptr);
    ovx_view_record r = read_record(home_.path() + "/p.view");
    EXPECT_EQ(r.version, static_cast<uint32_t>(OVX_VIEW_VERSION));
    EXPECT_EQ(r.face.reported, 1u);
    EXPECT_FLOAT_EQ(r.face.confidence, 0.25f);
    EXPECT_EQ(r.face.held, 1u);
    EXPECT_FLOAT_EQ(r.face.box_x, 200.0f);
    EXPECT_FLOAT_EQ(r.face.box_h, 260.0f);
    ASSERT_EQ(r.face.num_points, 68u);
    EXPECT_FLOAT_EQ(r.face.points_x[67], 277.0f);
    EXPECT_FLOAT_EQ(r.face.points_y[10], 135.0f);
    // The picture as it is: no cross on the virtual cap's blobs in the middle.
    for (unsigned y = 55; y < 65; ++y)
        for (unsigned x = 75; x < 85; ++x)
            ASSERT_EQ(r.pixels[y * r.image_w + x], 90) << x << "," << y;

    // A frame without a new pose keeps the last pose's held flag; tracking again clears it.
    face.confidence = 0.9f;
    preview_.offer(&frame.f, nullptr, 1200);
    EXPECT_EQ(read_record(home_.path() + "/p.view").face.held, 1u);
    pose.held = 0;
    preview_.offer(&frame.f, &pose, 1300);
    r = read_record(home_.path() + "/p.view");
    EXPECT_EQ(r.face.held, 0u);
    EXPECT_FLOAT_EQ(r.face.confidence, 0.9f);
}

// An infrared device says nothing of a face: no box, no points, and its blobs are marked.
TEST_F(PreviewRecord, ADeviceWithoutAFaceReportShowsItsBlobs) {
    ASSERT_TRUE(preview_.request(1000));
    FaceFrame frame;
    frame.f.bitmap = nullptr;
    preview_.offer(&frame.f, nullptr, 1100);
    const ovx_view_record r = read_record(home_.path() + "/p.view");
    EXPECT_EQ(r.face.reported, 0u);
    EXPECT_EQ(r.face.num_points, 0u);
    EXPECT_EQ(r.face.box_w, 0.0f);
    unsigned marked = 0;
    for (unsigned i = 0; i < r.image_w * r.image_h; ++i)
        marked += r.pixels[i] != 24 ? 1 : 0;
    EXPECT_GT(marked, 0u);
}

// Nobody looks: nothing is written and no picture is asked of the driver.
TEST_F(PreviewRecord, NoPictureWithoutAViewer) {
    FaceFrame frame;
    EXPECT_EQ(preview_.offer(&frame.f, nullptr, 1100), nullptr);
    EXPECT_NE(access((home_.path() + "/p.view").c_str(), F_OK), 0);
}

// The main loop's state writes (every 10 ms turn) never take the place of a frame's picture:
// every frame offered a write period after the last one reaches the record.
TEST_F(PreviewRecord, StateWritesLeaveTheSlotToFrames) {
    ASSERT_TRUE(preview_.request(1000));
    FaceFrame frame;
    pose_t pose{};
    unsigned missed = 0, offered = 0;
    for (int64_t t = 1000; t < 2000; t += 10) {
        preview_.tick(t, RUNNING, "");
        if ((t - 1000) % 40 == 0) { // a 25 Hz camera, offered 5 ms after the main loop's turn
            ++pose.counter;
            ++offered;
            preview_.offer(&frame.f, &pose, t + 5);
            // The first follows the state written at the very first turn.
            if (pose.counter > 1 && read_record(home_.path() + "/p.view").pose.counter != pose.counter)
                ++missed;
        }
    }
    EXPECT_EQ(missed, 0u) << "of " << offered;
    // With no frame the state still goes out.
    const uint32_t published = read_record(home_.path() + "/p.view").published;
    preview_.tick(2400, PAUSED, ""); // within the lease, 435 ms after the last frame
    const ovx_view_record r = read_record(home_.path() + "/p.view");
    EXPECT_EQ(r.published, published + 1);
    EXPECT_EQ(r.state, static_cast<uint32_t>(PAUSED));
}

// A driver that only marks its sources into the bitmap handed over (the Wiimote's) shows
// where they are now, not a trail of every place they have been.
TEST_F(PreviewRecord, APictureOfMarksShowsTheLatestMarks) {
    ASSERT_TRUE(preview_.request(1000));
    FaceFrame frame;
    frame.f.bitmap = nullptr;
    uint8_t* bitmap = preview_.offer(&frame.f, nullptr, 1000);
    ASSERT_NE(bitmap, nullptr);
    // Two frames, each marking a 16 x 16 square: the first at the left, the second at the right.
    auto mark = [&](unsigned x0) {
        for (unsigned y = 200; y < 216; ++y)
            for (unsigned x = x0; x < x0 + 16; ++x)
                bitmap[y * 640 + x] = 255;
    };
    mark(100);
    frame.f.bitmap = bitmap;
    bitmap = preview_.offer(&frame.f, nullptr, 1040);
    EXPECT_EQ(read_record(home_.path() + "/p.view").pixels[52 * 160 + 27], 255);
    mark(500);
    frame.f.bitmap = bitmap;
    preview_.offer(&frame.f, nullptr, 1080);
    const ovx_view_record r = read_record(home_.path() + "/p.view");
    EXPECT_EQ(r.pixels[52 * 160 + 127], 255);
    EXPECT_EQ(r.pixels[52 * 160 + 27], 0) << "the first frame's mark is still shown";
}

// The picture is scaled down by the mean of the camera pixels each preview pixel covers: a
// fine pattern turns into its mean grey instead of flickering between its two levels.
TEST_F(PreviewRecord, ScalesDownByTheMean) {
    ASSERT_TRUE(preview_.request(1000));
    std::vector<uint8_t> picture(1280 * 720);
    for (unsigned y = 0; y < 720; ++y)
        for (unsigned x = 0; x < 1280; ++x)
            picture[y * 1280 + x] = ((x + y) % 2) != 0 ? 200 : 0;
    std::vector<blob_type> blobs(3);
    frame_type f{};
    f.width = 1280;
    f.height = 720;
    f.bitmap = picture.data();
    f.bloblist.blobs = blobs.data();
    f.face.reported = 1; // no crosses over the picture
    preview_.offer(&f, nullptr, 1100);
    const ovx_view_record r = read_record(home_.path() + "/p.view");
    ASSERT_EQ(r.image_w, 160u);
    ASSERT_EQ(r.image_h, 90u);
    unsigned off = 0;
    for (unsigned i = 0; i < r.image_w * r.image_h; ++i)
        off += r.pixels[i] != 100 ? 1 : 0;
    EXPECT_EQ(off, 0u);
}

} // namespace
