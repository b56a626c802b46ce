// Face tracking end to end: the photograph moves across the camera double's frames and libft's
// blob follows it through the capture layer.
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/entry/ovlib_int.h"
#include "core/prefs/pref_global.h"
#include "tests/webcam/face_scene.h"
#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

// Where the photo is in each frame: right, left, up, down, gone, back.
std::vector<FacePlacement> path() {
    std::vector<FacePlacement> p;
    for (int i = 0; i <= 20; ++i)
        p.push_back({100 + 8 * i, 80}); // right
    for (int i = 0; i <= 20; ++i)
        p.push_back({260 - 8 * i, 80}); // left
    for (int i = 0; i <= 10; ++i)
        p.push_back({100, 80 - 6 * i}); // up
    for (int i = 0; i <= 20; ++i)
        p.push_back({100, 20 + 6 * i}); // down
    for (int i = 0; i < 10; ++i)
        p.push_back({100, 140, 1.0, false}); // gone
    for (int i = 0; i <= 10; ++i)
        p.push_back({250, 60}); // back, elsewhere
    return p;
}

struct FaceFeed {
    FacePhoto photo;
    std::vector<FacePlacement> placements = path();

    static void render(void* self, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
        auto* feed = static_cast<FaceFeed*>(self);
        const FacePlacement& p = feed->placements[std::min<size_t>(sequence, feed->placements.size() - 1)];
        feed->photo.render(p, static_cast<int>(w), static_cast<int>(h), grey);
    }
};

class FaceEndToEnd : public WebcamTest {
  protected:
    void start(const std::string& extra) {
        ASSERT_FALSE(feed_.photo.empty()) << OVIX_FACE_PHOTO;
        cam_ = devices_.add_camera("video0", "UVC Camera");
        fakev4l2_set_source(cam_, &FaceFeed::render, &feed_);
        WebcamConfig cfg;
        cfg.extra = extra;
        configure(cfg);
    }

    FaceFeed feed_;
    int cam_ = -1;
};

TEST_F(FaceEndToEnd, BlobFollowsTheFaceWithTheRightSigns) {
    start("Cascade = \"" OVIX_FACE_CASCADE "\"\n");
    const unsigned n = static_cast<unsigned>(feed_.placements.size());
    CaptureRun run(webcam_ft, "uvc");
    ASSERT_TRUE(run.wait_frames(n, 60s));
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(logged("Webcam initialized OK!\n"));
    const auto frames = run.frames();

    // The blob of a frame against the blob of a reference frame, for every tracked frame: the
    // blob's x grows towards the left edge and y towards the top, so moving the photo by
    // (dx, dy) pixels moves the blob by (-dx, -dy).
    const FrameRecord& ref = frames[0];
    ASSERT_EQ(ref.num_blobs, 1u);
    const FacePlacement& ref_p = feed_.placements[0];
    unsigned lost = 0;
    unsigned found_after_loss = 0;
    for (unsigned i = 1; i < n; ++i) {
        const FacePlacement& p = feed_.placements[i];
        const FrameRecord& f = frames[i];
        ASSERT_EQ(f.counter, i + 1);
        if (!p.shown) {
            EXPECT_EQ(f.num_blobs, 0u) << "frame " << f.counter;
            ++lost;
            continue;
        }
        if (!feed_.placements[i - 1].shown || found_after_loss > 0)
            ++found_after_loss;
        ASSERT_EQ(f.num_blobs, 1u) << "frame " << f.counter;
        // The default smoothing (0.1) leaves at most about a pixel of lag at these speeds.
        EXPECT_NEAR(f.blobs[0].x - ref.blobs[0].x, -(p.x - ref_p.x), 6.0) << "frame " << f.counter;
        EXPECT_NEAR(f.blobs[0].y - ref.blobs[0].y, -(p.y - ref_p.y), 6.0) << "frame " << f.counter;
        EXPECT_GT(f.blobs[0].score, 2000u) << "a face of some 60 pixels";
    }
    EXPECT_EQ(lost, 10u);
    EXPECT_EQ(found_after_loss, 11u);
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
}

TEST_F(FaceEndToEnd, DefaultCascadeIsDebians) {
    start("");
    CaptureRun run(webcam_ft, "uvc");
    ASSERT_TRUE(run.wait_frames(3, 20s));
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(logged("Face detector ready with cascade '" OVIX_FACE_CASCADE "'\n"));
    EXPECT_EQ(run.frames().back().num_blobs, 1u);
}

TEST_F(FaceEndToEnd, UnreadableCascadeFailsTheStartNamingTheFile) {
    const std::string missing = home_.path() + "/no-such-cascade.xml";
    start("Cascade = \"" + missing + "\"\n");
    CaptureRun run(webcam_ft, "uvc");
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.result(), -1);
    EXPECT_TRUE(logged("Can't load face cascade '" + missing + "'!\n"));
    EXPECT_TRUE(logged("Couldn't initialize facetracking!\n"));
    EXPECT_EQ(fakev4l2_open_descriptors(), 0u);
    EXPECT_EQ(fakev4l2_mapped_buffers(), 0u);
}

// Where the photo is for the pose: still until the recentre (frame 5), then to the right, up,
// nearer, gone, and back where it started.
FacePlacement pose_placement(unsigned sequence) {
    if (sequence < 20)
        return {160, 80};
    if (sequence < 40)
        return {220, 80}; // 60 pixels to the right
    if (sequence < 60)
        return {160, 40}; // 40 pixels up
    if (sequence < 80)
        return {130, 50, 1.25}; // a quarter larger, around the same centre
    if (sequence < 90)
        return {160, 80, 1.0, false};
    return {160, 80};
}

struct PoseFeed {
    FacePhoto photo;
    static void render(void* self, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
        static_cast<PoseFeed*>(self)->photo.render(pose_placement(sequence), static_cast<int>(w),
                                                   static_cast<int>(h), grey);
    }
};

struct PoseLog {
    std::mutex mx;
    std::vector<pose_t> poses; // by frame counter - 1
};

void on_pose_frame(frame_type* frame, void* param) {
    auto* log = static_cast<PoseLog*>(param);
    if (frame->counter == 5)
        ovx_int_recenter(); // the next frame's face becomes the reference
    pose_t pose{};
    ovx_int_get_camera_update(&pose);
    std::lock_guard lock(log->mx);
    log->poses.push_back(pose);
}

// The single-point path turns the face blob into pitch and yaw (200 / width degrees per pixel)
// and its area into depth.
TEST_F(FaceEndToEnd, SinglePointPoseFollowsTheFace) {
    PoseFeed feed;
    ASSERT_FALSE(feed.photo.empty());
    cam_ = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_set_source(cam_, &PoseFeed::render, &feed);
    WebcamConfig cfg;
    cfg.device = "Webcam-face";
    cfg.global = "Model = \"Face1\"\n";
    cfg.extra = "\n[Face1]\nModel-type = \"Face\"\n";
    configure(cfg);
    ovx_int_announce_model_change();
    PoseLog log;
    ovx_int_register_cbk(&on_pose_frame, &log, nullptr, nullptr);
    ASSERT_EQ(ovx_int_init(), 0);
    const bool enough = wait_until(
        [&] {
            std::lock_guard lock(log.mx);
            return log.poses.size() >= 100;
        },
        60s);
    ovx_int_shutdown();
    ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(enough);

    const double per_px = 200.0 / 640.0;
    auto at = [&](unsigned counter) { return log.poses[counter - 1]; };
    // Still: the reference.
    EXPECT_NEAR(at(15).raw_yaw, 0.0, 1.0);
    EXPECT_NEAR(at(15).raw_pitch, 0.0, 1.0);
    // 60 pixels to the right: yaw grows by about 60 * 200 / 640.
    EXPECT_NEAR(at(35).raw_yaw, 60 * per_px, 2.0);
    EXPECT_NEAR(at(35).raw_pitch, 0.0, 1.0);
    // 40 pixels up: pitch grows by about 40 * 200 / 640.
    EXPECT_NEAR(at(55).raw_pitch, 40 * per_px, 2.0);
    EXPECT_NEAR(at(55).raw_yaw, 0.0, 1.0);
    // A quarter larger: nearer, tz = 1000 / 1.25 - 1000 = -200. The cascade reports sizes in
    // steps of 10 %, some 100 units of depth, so depth is checked to that step.
    EXPECT_NEAR(at(75).raw_tz, -200.0, 100.0);
    EXPECT_LT(at(75).raw_tz, -100.0);
    // Face gone and back: the run goes on and the pose returns to the reference.
    EXPECT_NEAR(at(100).raw_yaw, 0.0, 1.0);
    EXPECT_NEAR(at(100).raw_pitch, 0.0, 1.0);
    EXPECT_NEAR(at(100).raw_tz, 0.0, 110.0);
}

// The infrared build reads no face settings and thresholds the photo instead.
TEST_F(FaceEndToEnd, InfraredBuildDoesNotDetectFaces) {
    start("");
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(3));
    ASSERT_TRUE(run.finish());
    EXPECT_FALSE(logged("Face detector ready"));
}

} // namespace
