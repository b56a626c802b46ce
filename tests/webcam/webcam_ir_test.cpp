// Infrared points end to end: the scene's cap, rendered by the camera double in each pixel
// format, is found by libwc through the capture layer where the scene put it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/prefs/wc_driver_prefs.h"
#include "testing/scene/projection.h"
#include "testing/scene/render.h"
#include "testing/scene/trajectory.h"
#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

constexpr unsigned kFrames = 60;
// Largest distance between a found blob and the truth, in pixels. The threshold cuts the soft
// spots' rims unevenly on the pixel grid, which biases the centroid: measured over the path at
// the lowest threshold (30) 0.078 px in YUYV, YU12 and YV12 and 0.076 px in RGB3 and BGR3 (their
// grey levels are re-encoded), 0.36 px at the default threshold of 140. The bounds leave some
// room and still catch a half-pixel offset.
constexpr double kBlobBoundPx = 0.12;
constexpr double kDefaultThresholdBoundPx = 0.45;

// Renders the cap along the trajectory; frame n of the camera shows pose n.
struct CapScene {
    ovx_scene::scene scene;
    std::vector<ovx_scene::projection> truth = std::vector<ovx_scene::projection>(kFrames + 64);
    uint8_t peak = 255;

    CapScene() {
        scene.model = ovx_scene::default_cap();
        // The cap sits some 240 units above the head centre: lower the head so the whole path
        // stays inside the 640 x 480 frame.
        scene.reference.center = {0.0, -190.0, 700.0};
    }

    static void render(void* self, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
        auto* s = static_cast<CapScene*>(self);
        if (sequence >= s->truth.size())
            return;
        ovx_scene::projection p = ovx_scene::project(s->scene, ovx_scene::trajectory_frame(sequence));
        std::array<ovx_scene::Spot, 3> spots{};
        for (unsigned i = 0; i < p.count; ++i)
            spots[i] = {p.blobs[i].x, p.blobs[i].y, p.pixels[i].radius, s->peak};
        ovx_scene::render_spots(spots.data(), p.count, w, h, grey);
        s->truth[sequence] = p;
    }
};

// Largest distance from a truth blob to the nearest found blob; infinity when counts differ.
double frame_error(const FrameRecord& f, const ovx_scene::projection& truth, double sign = 1.0) {
    if (f.num_blobs != truth.count)
        return INFINITY;
    double worst = 0.0;
    for (unsigned i = 0; i < truth.count; ++i) {
        double best = INFINITY;
        for (unsigned j = 0; j < f.num_blobs; ++j)
            best = std::min(best, std::hypot(f.blobs[j].x - sign * truth.blobs[i].x,
                                             f.blobs[j].y - sign * truth.blobs[i].y));
        worst = std::max(worst, best);
    }
    return worst;
}

class IrFormats : public WebcamTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(IrFormats, BlobsFollowTheCap) {
    const char* code = GetParam();
    const int cam = devices_.add_camera("video0", "UVC Camera");
    CapScene scene;
    fakev4l2_set_source(cam, &CapScene::render, &scene);
    WebcamConfig cfg;
    cfg.pixfmt = code;
    cfg.threshold = 30; // least bias from the cut, so the bound can be tight
    configure(cfg);
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(kFrames));
    ASSERT_TRUE(run.finish());
    double worst = 0.0;
    for (const FrameRecord& f : run.frames()) {
        if (f.counter > kFrames)
            break;
        const auto& truth = scene.truth[f.counter - 1];
        ASSERT_TRUE(truth.visible) << "frame " << f.counter;
        const double e = frame_error(f, truth);
        ASSERT_LT(e, kBlobBoundPx) << code << " frame " << f.counter << " blobs " << f.num_blobs;
        worst = std::max(worst, e);
    }
    RecordProperty("worst_blob_error_px", std::to_string(worst));
    std::printf("%s: worst blob error %.4f px over %u frames\n", code, worst, kFrames);
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, IrFormats,
                         ::testing::Values("YUYV", "YU12", "YV12", "RGB3", "BGR3", "GREY"));

// The settings are read again for every frame: a change made while frame n is processed
// shows in frame n + 1.
TEST_F(WebcamTest, UpsideDownAndThresholdApplyFromTheNextFrame) {
    const int cam = devices_.add_camera("video0", "UVC Camera");
    CapScene scene;
    scene.peak = 200;
    fakev4l2_set_source(cam, &CapScene::render, &scene);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc", [](const FrameRecord& f) {
        if (f.counter == 10)
            ovx_int_wc_set_flip(true);
        if (f.counter == 20)
            ovx_int_wc_set_threshold(253); // above the spots' peak of 200
        if (f.counter == 30) {
            ovx_int_wc_set_threshold(100);
            ovx_int_wc_set_flip(false);
        }
    });
    ASSERT_TRUE(run.wait_frames(40));
    ASSERT_TRUE(run.finish());
    for (const FrameRecord& f : run.frames()) {
        if (f.counter > 40)
            break;
        const auto& truth = scene.truth[f.counter - 1];
        if (f.counter <= 10 || f.counter > 30)
            EXPECT_LT(frame_error(f, truth), kDefaultThresholdBoundPx) << "upright, frame " << f.counter;
        else if (f.counter <= 20)
            EXPECT_LT(frame_error(f, truth, -1.0), kDefaultThresholdBoundPx) << "flipped, frame " << f.counter;
        else
            EXPECT_EQ(f.num_blobs, 0u) << "all below threshold, frame " << f.counter;
    }
}

// Two spots, one in the upper half (y > 0) and one in the lower half of a 640 x 480 frame.
void two_spots(void*, unsigned, unsigned w, unsigned h, uint8_t* grey) {
    const ovx_scene::Spot spots[2] = {{20.0, 100.0, 5.0, 255}, {-30.0, -100.0, 5.0, 255}};
    ovx_scene::render_spots(spots, 2, w, h, grey);
}

struct BytesCase {
    const char* name;
    uint32_t bytesused;
    unsigned blobs; // found per frame
};

class BytesUsed : public WebcamTest, public ::testing::WithParamInterface<BytesCase> {};

// A frame shorter than the format needs is converted only as far as it holds data (the lower
// spot lies beyond it); one claiming more than its buffer is read only up to the buffer.
TEST_P(BytesUsed, ConversionStaysWithinTheData) {
    const BytesCase& c = GetParam();
    const int cam = devices_.add_camera("video0", "UVC Camera");
    fakev4l2_set_source(cam, &two_spots, nullptr);
    fakev4l2_set_bytesused(cam, c.bytesused);
    configure(WebcamConfig{});
    CaptureRun run(webcam, "uvc");
    ASSERT_TRUE(run.wait_frames(5));
    ASSERT_TRUE(run.finish());
    for (const FrameRecord& f : run.frames()) {
        ASSERT_EQ(f.num_blobs, c.blobs) << "frame " << f.counter;
        bool upper = false;
        for (unsigned i = 0; i < f.num_blobs; ++i)
            upper = upper || (std::abs(f.blobs[i].x - 20.0f) < 0.1f && std::abs(f.blobs[i].y - 100.0f) < 0.1f);
        EXPECT_TRUE(upper) << "frame " << f.counter;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BytesUsed,
                         ::testing::Values(BytesCase{"HalfAFrame", 640 * 480, 1},
                                           BytesCase{"MoreThanTheBuffer", 64u << 20, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
