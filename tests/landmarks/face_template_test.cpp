// The face's texture matched to a frame: a template taken from a rendered frame of the
// astronaut's face at rest, with the mesh's own points, must bring a pose that starts a few
// degrees and millimetres off (as the landmarks' pose is), or a dozen at the far corners, to the
// true one, under other light too (a lamp to one side as well); and must leave the pose alone where there is no face or the
// start is too far off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "core/prefs/landmark_prefs.h"
#include "drivers/webcam/landmarks/face_template.h"
#include "drivers/webcam/landmarks/landmark_tracker.h"
#include "testing/face_render/face_render.h"

namespace {

using ovx_scene::head_pose;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFocal = 554.3; // 60 degrees across 640 pixels
const ovx_scene::point3 kCentre{0, -40, 650};
constexpr uint8_t kBackground = 110;

struct Pose {
    cv::Matx33d r;
    cv::Vec3d t;
};

double turn_between(const Pose& a, const Pose& b) {
    cv::Vec3d v;
    cv::Rodrigues(a.r * b.r.t(), v);
    return cv::norm(v) * 180.0 / CV_PI;
}

class FaceTemplateTest : public testing::Test {
  protected:
    void SetUp() override {
        const cv::Mat photo = ovx_face_render::load_grey(OVIX_FACE_PHOTO);
        ASSERT_FALSE(photo.empty()) << OVIX_FACE_PHOTO;
        const cv::Mat head = photo(cv::Rect(110, 0, 240, 260)).clone();
        ovx_int_landmark_cap(&cap_);
        ovx_landmarks::LandmarkTracker finder;
        std::string error;
        ASSERT_TRUE(finder.load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error)) << error;
        finder.configure(head.cols, head.rows, 60.0, cap_);
        blob_type blobs[3];
        ASSERT_TRUE(finder.process(head.data, head.cols, head.rows, blobs));
        hc_ = {cap_.hc[0], cap_.hc[1], cap_.hc[2]};
        mesh_ = std::make_unique<ovx_face_render::FaceMesh>(head, finder.shape(), finder.face(), hc_);
        ASSERT_FALSE(mesh_->empty());
        for (std::size_t i = ovx_landmarks::kRigidFirst;
             i < ovx_landmarks::kRigidFirst + ovx_landmarks::kRigidCount; ++i) {
            const ovx_scene::point3& v = mesh_->vertices()[i];
            points_.emplace_back(v[0], v[1], v[2]);
        }
        frame_.resize(std::size_t{kWidth} * kHeight);
    }

    // The head at pose in the template's camera frame (x right, y down): the scene's camera
    // space has x to the left and y up.
    Pose truth(const head_pose& p) const {
        const auto rot = ovx_scene::rotation(p.pitch, p.yaw, p.roll);
        const cv::Matx33d flip(-1, 0, 0, 0, -1, 0, 0, 0, 1);
        cv::Matx33d r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r(i, j) = rot[i][j];
        const cv::Vec3d at(kCentre[0] + p.tx, kCentre[1] + p.ty, kCentre[2] + p.tz);
        return {flip * r, flip * (at - r * cv::Vec3d(hc_[0], hc_[1], hc_[2]))};
    }

    const uint8_t* render(const head_pose& p, unsigned seed, double gain = 1.0, double offset = 0.0) {
        mesh_->render({kWidth, kHeight, kFocal}, kCentre, p, kBackground, frame_.data());
        for (uint8_t& g : frame_)
            g = static_cast<uint8_t>(std::clamp(gain * g + offset + 0.5, 0.0, 255.0));
        ovx_face_render::add_noise(frame_.data(), kWidth, kHeight, 2.0, seed);
        return frame_.data();
    }

    bool build(ovx_landmarks::FaceTemplate* t) {
        const Pose rest = truth({});
        return t->build(render({}, 1), kWidth, kHeight, points_, rest.r, rest.t,
                        {kFocal, (kWidth - 1) * 0.5, (kHeight - 1) * 0.5});
    }

    reflector_model_type cap_{};
    ovx_scene::point3 hc_{};
    std::unique_ptr<ovx_face_render::FaceMesh> mesh_;
    std::vector<cv::Point3d> points_;
    std::vector<uint8_t> frame_;
};

// A start off by a turn (degrees, about an axis of the camera) and a shift (mm).
Pose off_by(const Pose& p, const cv::Vec3d& turn_deg, const cv::Vec3d& shift) {
    cv::Matx33d r;
    cv::Rodrigues(turn_deg * (CV_PI / 180.0), r);
    return {r * p.r, p.t + shift};
}

TEST_F(FaceTemplateTest, BringsAPoseThatStartsOffToTheTrueOne) {
    ovx_landmarks::FaceTemplate t;
    ASSERT_TRUE(build(&t));
    EXPECT_GT(t.size(), 1000u);
    struct Case {
        head_pose pose;
        cv::Vec3d turn, shift; // how far the start is off
        double gain, offset;   // the light on this frame
    } cases[] = {
        {{0, 25, 0, 0, 0, 0}, {2.5, 0, 0}, {0, 0, 10}, 1.0, 0.0},
        {{-15, 0, 0, 0, 0, 0}, {0, 2.0, 1.0}, {3, -3, -8}, 1.0, 0.0},
        {{0, 0, 15, 0, 0, 0}, {-2.0, 1.5, 0}, {0, 4, 12}, 1.0, 0.0},
        {{10, -15, 5, 30, -20, 60}, {1.5, -1.5, 1.0}, {-4, 0, 10}, 1.0, 0.0},
        // The camera's exposure changed: darker and lifted.
        {{-8, 12, 0, -20, 10, -50}, {2.0, 0, -1.0}, {2, 2, -10}, 0.8, 15.0},
        // As far off as the landmarks are when the head turns, nods and tilts far at once.
        {{10, -20, 10, 0, 0, 0}, {8.0, 0, 0}, {0, 0, 20}, 1.0, 0.0},
        {{0, 10, 0, 0, 0, 0}, {0, 12.0, 0}, {0, 0, 0}, 1.0, 0.0},
    };
    unsigned seed = 10;
    for (const Case& c : cases) {
        const Pose want = truth(c.pose);
        const Pose start = off_by(want, c.turn, c.shift);
        cv::Matx33d r = start.r;
        cv::Vec3d tr = start.t;
        ASSERT_TRUE(t.align(render(c.pose, ++seed, c.gain, c.offset), kWidth, kHeight, &r, &tr))
            << "pose " << c.pose.pitch << " " << c.pose.yaw << " " << c.pose.roll;
        const double turn = turn_between({r, tr}, want), shift = cv::norm(tr - want.t);
        std::printf("pose %5.1f %5.1f %5.1f: start off %.2f deg %.1f mm, after %.3f deg %.2f mm\n",
                    c.pose.pitch, c.pose.yaw, c.pose.roll, turn_between(start, want),
                    cv::norm(start.t - want.t), turn, shift);
        // Measured: 0.04-0.5 degrees (the most at the 25-degree turns, where the mesh's surface
        // between the landmarks differs most from the template's) and 0.1-0.8 mm.
        EXPECT_LT(turn, 0.75);
        EXPECT_LT(shift, 1.5);
    }
}

// A lamp to one side and above shades the face differently at every turn: the template learnt
// at rest does not show the turned face's shading, and the match must not take that change for
// motion.
TEST_F(FaceTemplateTest, ALampToOneSideDoesNotPullThePose) {
    mesh_->set_light({1.0, 0.3, -0.7}, 0.5);
    ovx_landmarks::FaceTemplate t;
    ASSERT_TRUE(build(&t));
    const struct Case {
        head_pose pose;
        cv::Vec3d turn; // how far the start is off (degrees)
    } cases[] = {
        {{20, 0, 0, 0, 0, 0}, {-2.0, 0, 0}},  {{-20, 0, 0, 0, 0, 0}, {2.0, 0, 0}},
        {{0, 30, 0, 0, 0, 0}, {0, -2.0, 0}},  {{0, -30, 0, 0, 0, 0}, {0, 2.0, 0}},
        {{10, -20, 0, 0, 0, 0}, {1.5, 1.5, 0}},
    };
    unsigned seed = 30;
    double worst = 0.0, worst_mm = 0.0;
    for (const Case& c : cases) {
        const Pose want = truth(c.pose);
        const Pose start = off_by(want, c.turn, {0, 0, 5});
        cv::Matx33d r = start.r;
        cv::Vec3d tr = start.t;
        ASSERT_TRUE(t.align(render(c.pose, ++seed), kWidth, kHeight, &r, &tr))
            << "pose " << c.pose.pitch << " " << c.pose.yaw;
        const double turn = turn_between({r, tr}, want);
        std::printf("lit pose %5.1f %5.1f: after %.3f deg %.2f mm\n", c.pose.pitch, c.pose.yaw, turn,
                    cv::norm(tr - want.t));
        worst = std::max(worst, turn);
        worst_mm = std::max(worst_mm, cv::norm(tr - want.t));
    }
    // Measured: at most 1.05 degrees and 1.8 mm (the 30-degree turns); matching the grey levels
    // as they are left 2.4 degrees and 9 mm.
    EXPECT_LT(worst, 1.5);
    EXPECT_LT(worst_mm, 3.0);
}

// The same lamp brightens the side of a turned face that faces it and darkens the other by tens
// of grey levels: the match must count those pixels as the face (the tracker doubts a face of
// which more than 5 % differ), and a hand over the face still as something else.
TEST_F(FaceTemplateTest, ALampsShadingOfATurnedFaceIsTheFaceAndAHandIsNot) {
    mesh_->set_light({1.0, 0.3, -0.7}, 0.5);
    ovx_landmarks::FaceTemplate t;
    ASSERT_TRUE(build(&t));
    const head_pose turns[] = {{0, 30, 0, 0, 0, 0}, {0, -30, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0},
                               {-20, 0, 0, 0, 0, 0}, {10, -25, 0, 0, 0, 0}};
    unsigned seed = 50;
    double worst = 0.0;
    for (const head_pose& p : turns) {
        const Pose want = truth(p);
        cv::Matx33d r = want.r;
        cv::Vec3d tr = want.t;
        ASSERT_TRUE(t.align(render(p, ++seed), kWidth, kHeight, &r, &tr)) << p.pitch << " " << p.yaw;
        std::printf("lit pose %5.1f %5.1f: outliers %.3f\n", p.pitch, p.yaw, t.last_match().outliers);
        worst = std::max(worst, t.last_match().outliers);
    }
    // Measured: at most 0.033 (0.073 at the 30-degree turn when the light's change went
    // uncounted).
    EXPECT_LT(worst, 0.05);
    // A hand over the upper half of the face (where the template lies), still, in the same light.
    const head_pose p{0, 15, 0, 0, 0, 0};
    render(p, ++seed);
    cv::Mat image(kHeight, kWidth, CV_8UC1, frame_.data());
    image(cv::Rect(0, 0, kWidth, kHeight / 2 - 10)).setTo(170);
    const Pose want = truth(p);
    cv::Matx33d r = want.r;
    cv::Vec3d tr = want.t;
    t.align(frame_.data(), kWidth, kHeight, &r, &tr);
    std::printf("hand: tried %d, outliers %.3f\n", t.last_match().tried, t.last_match().outliers);
    EXPECT_TRUE(t.last_match().tried);
    EXPECT_GT(t.last_match().outliers, 0.15);
}

TEST_F(FaceTemplateTest, LeavesThePoseAloneWithoutAFaceOrFromTooFarOff) {
    ovx_landmarks::FaceTemplate t;
    ASSERT_TRUE(build(&t));
    const Pose want = truth({0, 10, 0, 0, 0, 0});
    enum Shown { nothing, face, mirrored, covered };
    struct Case {
        const char* what;
        Shown shown;
        cv::Vec3d turn, shift;
    } cases[] = {
        {"no face", nothing, {1, 0, 0}, {0, 0, 5}},
        {"too far off", face, {30, 0, 0}, {0, 0, 0}},
        // Another face (the mirror image of the learnt one), the start well off: whatever the
        // match settles on, it does not fit clearly better than the start.
        {"another face", mirrored, {0, 10, 0}, {0, 0, 20}},
        {"covered", covered, {0, 10, 0}, {0, 0, 20}},
    };
    for (const Case& c : cases) {
        const Pose start = off_by(want, c.turn, c.shift);
        cv::Matx33d r = start.r;
        cv::Vec3d tr = start.t;
        const uint8_t* frame = render({0, 10, 0, 0, 0, 0}, 3);
        if (c.shown == nothing)
            std::fill(frame_.begin(), frame_.end(), kBackground);
        if (c.shown == covered) {
            cv::Mat image(kHeight, kWidth, CV_8UC1, frame_.data());
            image(cv::Rect(0, 0, kWidth, kHeight / 2 - 10)).setTo(60);
        }
        if (c.shown == mirrored) {
            cv::Mat image(kHeight, kWidth, CV_8UC1, frame_.data());
            cv::flip(image.clone(), image, 1);
        }
        EXPECT_FALSE(t.align(frame, kWidth, kHeight, &r, &tr)) << c.what;
        EXPECT_EQ(r, start.r) << c.what;
        EXPECT_EQ(tr, start.t) << c.what;
    }
}

TEST_F(FaceTemplateTest, NeedsItsPointsInTheFrame) {
    ovx_landmarks::FaceTemplate t;
    const Pose aside = truth({0, 0, 0, 400, 0, 0}); // the face beyond the frame's edge
    EXPECT_FALSE(t.build(render({0, 0, 0, 400, 0, 0}, 1), kWidth, kHeight, points_, aside.r, aside.t,
                         {kFocal, (kWidth - 1) * 0.5, (kHeight - 1) * 0.5}));
    EXPECT_FALSE(t.ready());
    cv::Matx33d r = aside.r;
    cv::Vec3d tr = aside.t;
    EXPECT_FALSE(t.align(frame_.data(), kWidth, kHeight, &r, &tr));
}

} // namespace
