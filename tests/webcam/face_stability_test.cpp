// The face tracker's hold on the user's face, end to end: the real photograph with a webcam's
// sensor noise through the libv4l2 double and libft, as a user in front of a camera. A still
// face keeps a still depth cue; a second, smaller face does not take over when the user's face
// is missed for one frame; a face that returns half covered ends up on the face, not on the
// false box the cascade finds beside it.
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "tests/webcam/face_scene.h"
#include "tests/webcam/webcam_env.h"

namespace {

using namespace wc_test;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr float kNoise = 3.0f; // grey levels: a webcam in a lit room

// What the camera shows in frame `sequence`: the placements, and a grey patch (hand in front
// of the face) when `cover` is not empty.
struct Shot {
    std::vector<FacePlacement> faces;
    cv::Rect cover;
};

struct ShotFeed {
    FacePhoto photo;
    std::function<Shot(unsigned)> script;

    static void render(void* self, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
        auto* feed = static_cast<ShotFeed*>(self);
        const Shot shot = feed->script(sequence);
        feed->photo.render_all(shot.faces, static_cast<int>(w), static_cast<int>(h), grey);
        if (!shot.cover.empty()) {
            cv::Mat frame(static_cast<int>(h), static_cast<int>(w), CV_8UC1, grey);
            frame(shot.cover & cv::Rect(0, 0, frame.cols, frame.rows)).setTo(cv::Scalar(110));
        }
        add_sensor_noise(grey, static_cast<int>(w), static_cast<int>(h), sequence + 1, kNoise);
    }
};

// The face in a frame found independently: the full-resolution cascade's detection that most
// windows agree on, in the blob's coordinates (pixels from the image centre).
struct Truth {
    float x = 0;
    float y = 0;
    float width = 0;
};

Truth true_face(const FacePhoto& photo, const FacePlacement& p) {
    std::vector<uint8_t> grey(static_cast<size_t>(kW) * kH);
    photo.render_all({p}, kW, kH, grey.data());
    cv::CascadeClassifier cascade(OVIX_FACE_CASCADE);
    std::vector<cv::Rect> found;
    std::vector<int> strength;
    cascade.detectMultiScale(cv::Mat(kH, kW, CV_8UC1, grey.data()), found, strength, 1.05, 3, 0, cv::Size(30, 30));
    Truth t;
    int best = -1;
    for (size_t i = 0; i < found.size(); ++i) {
        if (strength[i] <= best)
            continue;
        best = strength[i];
        t.x = static_cast<float>((kW - 1) * 0.5 - (found[i].x + found[i].width * 0.5));
        t.y = static_cast<float>((kH - 1) * 0.5 - (found[i].y + found[i].height * 0.5));
        t.width = static_cast<float>(found[i].width);
    }
    return t;
}

// The depth the single-point pose code makes of a blob's area against a reference area.
double depth_of(unsigned score, unsigned reference) {
    return 1000.0 * std::sqrt(static_cast<double>(reference)) / std::sqrt(static_cast<double>(score)) - 1000.0;
}

class FaceStability : public WebcamTest {
  protected:
    std::vector<FrameRecord> run(std::function<Shot(unsigned)> script, unsigned frames) {
        feed_.script = std::move(script);
        EXPECT_FALSE(feed_.photo.empty()) << OVIX_FACE_PHOTO;
        const int cam = devices_.add_camera("video0", "UVC Camera");
        fakev4l2_set_source(cam, &ShotFeed::render, &feed_);
        WebcamConfig cfg;
        cfg.extra = "Cascade = \"" OVIX_FACE_CASCADE "\"\n";
        configure(cfg);
        CaptureRun capture(webcam_ft, "uvc");
        EXPECT_TRUE(capture.wait_frames(frames, 120s));
        EXPECT_TRUE(capture.finish());
        auto out = capture.frames();
        EXPECT_GE(out.size(), frames);
        return out;
    }
    ShotFeed feed_;
};

struct StillCase {
    const char* name;
    FacePlacement face;
};

void PrintTo(const StillCase& c, std::ostream* os) { *os << c.name; }

class FaceStill : public FaceStability, public testing::WithParamInterface<StillCase> {};

// A still face: the search runs at the same scale every frame and reports the same size, so
// the depth cue stays within a few units. Measured with the default smoothing (0.1): a spread
// of 30 units for faces of 60 and 80 pixels; the tracker that rescaled its search from each box
// gave 179 for both.
TEST_P(FaceStill, DepthCueStaysStill) {
    constexpr unsigned kFrames = 60;
    constexpr unsigned kSettle = 5; // the smoothing's start
    constexpr double kSpreadBound = 60.0;
    const FacePlacement face = GetParam().face;
    const auto frames = run([face](unsigned) { return Shot{{face}, {}}; }, kFrames);
    ASSERT_GE(frames.size(), kFrames);
    ASSERT_EQ(frames[kSettle].num_blobs, 1u);
    const unsigned reference = frames[kSettle].blobs[0].score;
    double low = 0;
    double high = 0;
    for (unsigned i = kSettle; i < kFrames; ++i) {
        ASSERT_EQ(frames[i].num_blobs, 1u) << "frame " << i;
        const double z = depth_of(frames[i].blobs[0].score, reference);
        low = std::min(low, z);
        high = std::max(high, z);
    }
    std::printf("%s: depth spread %.1f over %u frames\n", GetParam().name, high - low, kFrames - kSettle);
    EXPECT_LT(high - low, kSpreadBound);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FaceStill,
                         testing::Values(StillCase{"Face60px", {150, 60, 1.0}}, StillCase{"Face80px", {120, 40, 1.3}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The user's face near the camera and a smaller one behind; the user's is gone for one frame
// (turned away, a hand). That frame has no face; the next has the user's again, not the other.
TEST_F(FaceStability, ASmallerFaceDoesNotTakeOverWhenTheUsersIsMissedOnce) {
    constexpr unsigned kFrames = 40;
    constexpr unsigned kHidden = 20;
    const FacePlacement user{40, 30, 1.5};
    const FacePlacement other{430, 230, 0.8};
    const auto frames = run(
        [&](unsigned i) {
            FacePlacement u = user;
            u.shown = i != kHidden;
            return Shot{{u, other}, {}};
        },
        kFrames);
    ASSERT_GE(frames.size(), kFrames);
    const Truth truth = true_face(feed_.photo, user);
    ASSERT_GT(truth.width, 0.0f);
    const float tolerance = truth.width * 0.15f;
    for (unsigned i = 0; i < kFrames; ++i) {
        if (i == kHidden) {
            EXPECT_EQ(frames[i].num_blobs, 0u) << "the other face was taken while the user's was missed";
            continue;
        }
        ASSERT_EQ(frames[i].num_blobs, 1u) << "frame " << i;
        EXPECT_NEAR(frames[i].blobs[0].x, truth.x, tolerance) << "frame " << i;
        EXPECT_NEAR(frames[i].blobs[0].y, truth.y, tolerance) << "frame " << i;
    }
}

// The face moves, is gone, and returns with a hand over it for one frame, then holds still. In
// that frame the cascade finds only a false box beside the face; the once-a-second check against
// the whole frame must move the track to the face, and the track must stay there.
TEST_F(FaceStability, AFaceReturningStillIsNotLeftOnAFalseBox) {
    constexpr unsigned kFrames = 100;
    constexpr unsigned kBack = 13;
    constexpr unsigned kLatestOnFace = kBack + 45; // the check comes every 30 tracked frames
    const FacePlacement still{40, 30, 1.5};
    const Truth truth = true_face(feed_.photo, still);
    ASSERT_GT(truth.width, 0.0f);
    // The hand: a patch over the face, in frame pixels.
    const cv::Rect hand(static_cast<int>((kW - 1) * 0.5 - truth.x - truth.width * 0.65),
                        static_cast<int>((kH - 1) * 0.5 - truth.y - truth.width * 0.65),
                        static_cast<int>(truth.width * 1.3), static_cast<int>(truth.width * 1.3));
    const auto frames = run(
        [&](unsigned i) {
            if (i < 10)
                return Shot{{{still.x - 80 + 8 * static_cast<int>(i), still.y, still.scale}}, {}};
            if (i < kBack)
                return Shot{{}, {}};
            return Shot{{still}, i == kBack ? hand : cv::Rect()};
        },
        kFrames);
    ASSERT_GE(frames.size(), kFrames);
    const float tolerance = truth.width * 0.15f;
    auto on_face = [&](const FrameRecord& f) {
        return f.num_blobs == 1 && std::fabs(f.blobs[0].x - truth.x) < tolerance &&
               std::fabs(f.blobs[0].y - truth.y) < tolerance &&
               std::fabs(std::sqrt(static_cast<double>(f.blobs[0].score)) / truth.width - 1.0) < 0.2;
    };
    unsigned first = kFrames;
    for (unsigned i = kBack; i < kFrames && first == kFrames; ++i)
        if (on_face(frames[i]))
            first = i;
    EXPECT_LE(first, kLatestOnFace) << "the track stayed on the false box";
    for (unsigned i = std::max(first, kLatestOnFace); i < kFrames; ++i)
        EXPECT_TRUE(on_face(frames[i])) << "frame " << i << " left the face";
}

} // namespace
