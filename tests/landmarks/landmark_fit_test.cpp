// The shape predictor as evaluated here against dlib's own evaluation of the same model file,
// and the model file's failures. dlib rounds its points to whole pixels; ours must agree with
// them to that rounding on a real face, from the box the cascade gives and from shifted ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <dlib/image_processing/shape_predictor.h>

#include "core/prefs/landmark_prefs.h"
#include "drivers/webcam/landmarks/landmark_fit.h"
#include "testing/face_render/face_render.h"
#include "testing/support/temp_home.h"

namespace {

using ovx_landmarks::Box;
using ovx_landmarks::LandmarkFit;
using ovx_landmarks::Shape;

struct GreyView {
    const uint8_t* pixels;
    long columns;
    long rows;
};
long num_rows(const GreyView& v) { return v.rows; }
long num_columns(const GreyView& v) { return v.columns; }
long width_step(const GreyView& v) { return v.columns; }
const void* image_data(const GreyView& v) { return v.pixels; }

} // namespace

namespace dlib {
template <> struct image_traits<GreyView> {
    using pixel_type = unsigned char;
};
} // namespace dlib

namespace {

// One model read per program: it is 100 MB and takes a while under the sanitizers.
LandmarkFit& fit() {
    static LandmarkFit f;
    static const bool loaded = [] {
        std::string error;
        return f.load(OVX_LANDMARK_DEFAULT_MODEL, &error);
    }();
    EXPECT_TRUE(loaded) << OVX_LANDMARK_DEFAULT_MODEL " is missing: install " OVX_LANDMARK_PACKAGE;
    return f;
}

TEST(LandmarkFit, AgreesWithDlibsOwnEvaluationToItsRounding) {
    ASSERT_TRUE(fit().loaded());
    const cv::Mat photo = ovx_face_render::load_grey(OVIX_FACE_PHOTO);
    ASSERT_FALSE(photo.empty()) << OVIX_FACE_PHOTO;
    dlib::shape_predictor reference;
    {
        std::ifstream in(OVX_LANDMARK_DEFAULT_MODEL, std::ios::binary);
        dlib::deserialize(reference, in);
    }
    // The astronaut's face lies about here in the 512 x 512 photograph; the shifted and
    // scaled boxes are what tracking hands the predictor between frames.
    const Box centred{165, 55, 285, 175};
    const Box boxes[] = {centred,
                         {centred.left + 12, centred.top, centred.right + 12, centred.bottom},
                         {centred.left, centred.top - 12, centred.right, centred.bottom - 12},
                         {centred.left - 10, centred.top - 10, centred.right + 10, centred.bottom + 10}};
    const GreyView view{photo.data, photo.cols, photo.rows};
    for (const Box& box : boxes) {
        Shape ours{};
        fit().fit(photo.data, photo.cols, photo.rows, box, &ours);
        const dlib::rectangle rect(std::lround(box.left), std::lround(box.top),
                                   std::lround(box.right), std::lround(box.bottom));
        const dlib::full_object_detection theirs = reference(view, rect);
        ASSERT_EQ(theirs.num_parts(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_NEAR(ours[i].x, theirs.part(i).x(), 0.5001) << "point " << i << " box " << box.left;
            EXPECT_NEAR(ours[i].y, theirs.part(i).y(), 0.5001) << "point " << i << " box " << box.left;
        }
    }
}

TEST(LandmarkFit, BoxOfItsLandmarksDoesNotCreep) {
    ASSERT_TRUE(fit().loaded());
    const cv::Mat photo = ovx_face_render::load_grey(OVIX_FACE_PHOTO);
    ASSERT_FALSE(photo.empty());
    // Tracking feeds each frame the box of the last frame's landmarks. The predictor answers a
    // box a fraction of a pixel away with landmarks up to a pixel away, so the loop jitters;
    // it must stay put on a still face, not walk off.
    Shape shape{};
    fit().fit(photo.data, photo.cols, photo.rows, {160, 50, 290, 180}, &shape);
    fit().fit(photo.data, photo.cols, photo.rows, fit().box_of(shape), &shape);
    const Box settled = fit().box_of(shape);
    EXPECT_GT(settled.width(), 80.0f);
    EXPECT_LT(settled.width(), 130.0f);
    for (int round = 0; round < 30; ++round) {
        fit().fit(photo.data, photo.cols, photo.rows, fit().box_of(shape), &shape);
        const Box box = fit().box_of(shape);
        EXPECT_NEAR(box.centre_x(), settled.centre_x(), 1.5) << "round " << round;
        EXPECT_NEAR(box.centre_y(), settled.centre_y(), 1.5) << "round " << round;
        EXPECT_NEAR(box.width(), settled.width(), 1.5) << "round " << round;
    }
}

// Camera noise on a still face: the landmarks must stay still. Read from the nearest pixels,
// a grey level's change flips a tree's comparison outright; interpolated pixels blend the
// noise of four and the landmarks jitter less.
TEST(LandmarkFit, InterpolatedPixelsJitterLessUnderCameraNoise) {
    ASSERT_TRUE(fit().loaded());
    const cv::Mat photo = ovx_face_render::load_grey(OVIX_FACE_PHOTO);
    ASSERT_FALSE(photo.empty());
    const Box box{165, 55, 285, 175};
    auto jitter = [&](ovx_landmarks::Sampling sampling) {
        fit().set_sampling(sampling);
        constexpr int kFrames = 24;
        std::array<double, 2 * ovx_landmarks::kLandmarks> sum{}, sum2{};
        for (int n = 0; n < kFrames; ++n) {
            cv::Mat frame = photo.clone();
            ovx_face_render::add_noise(frame.data, frame.cols, frame.rows, 2.0, static_cast<uint64_t>(n + 1));
            Shape shape{};
            fit().fit(frame.data, frame.cols, frame.rows, box, &shape);
            for (std::size_t i = 0; i < shape.size(); ++i) {
                sum[2 * i] += shape[i].x;
                sum2[2 * i] += double(shape[i].x) * shape[i].x;
                sum[2 * i + 1] += shape[i].y;
                sum2[2 * i + 1] += double(shape[i].y) * shape[i].y;
            }
        }
        fit().set_sampling(ovx_landmarks::Sampling::nearest);
        double spread = 0.0; // mean standard deviation of a coordinate, pixels
        for (std::size_t k = 0; k < sum.size(); ++k) {
            const double mean = sum[k] / kFrames;
            spread += std::sqrt(std::max(0.0, sum2[k] / kFrames - mean * mean));
        }
        return spread / static_cast<double>(sum.size());
    };
    const double nearest = jitter(ovx_landmarks::Sampling::nearest);
    const double bilinear = jitter(ovx_landmarks::Sampling::bilinear);
    std::printf("landmarks' jitter under noise of 2 grey levels: nearest %.3f px, interpolated %.3f px\n",
                nearest, bilinear);
    // Measured: 0.50 and 0.41 px.
    EXPECT_LT(bilinear, 0.9 * nearest);
}

struct BadFile {
    const char* name;
    std::string (*make)(const std::string& dir); // writes the file, returns its path
    const char* reason;
};

const BadFile bad_files[] = {
    {"missing", [](const std::string& dir) { return dir + "/no-such-model.dat"; }, "cannot be opened"},
    {"not a model",
     [](const std::string& dir) {
         ovx_test::write_file(dir + "/text.dat", "<?xml version=\"1.0\"?>\n<opencv_storage/>\n");
         return dir + "/text.dat";
     },
     "is not a dlib shape predictor (or is cut short)"},
    {"cut short",
     [](const std::string& dir) {
         std::ifstream in(OVX_LANDMARK_DEFAULT_MODEL, std::ios::binary);
         std::string head(64 * 1024, '\0');
         in.read(head.data(), static_cast<std::streamsize>(head.size()));
         head.resize(static_cast<std::size_t>(in.gcount()));
         ovx_test::write_file(dir + "/short.dat", head);
         return dir + "/short.dat";
     },
     "is not a dlib shape predictor (or is cut short)"},
};

TEST(LandmarkFit, UnusableFilesAreRefusedWithTheReason) {
    ovx_test::TempHome home;
    for (const BadFile& bad : bad_files) {
        LandmarkFit f;
        std::string error;
        EXPECT_FALSE(f.load(bad.make(home.path()), &error)) << bad.name;
        EXPECT_FALSE(f.loaded()) << bad.name;
        EXPECT_EQ(error, bad.reason) << bad.name;
    }
}

} // namespace
