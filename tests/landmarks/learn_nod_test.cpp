// A user who looks at the screen below the camera as tracking starts: the tracker learns the
// face as if it looked into the camera, and views of the head turned elsewhere must then show
// it was nodded. The rendered face of the astronaut, through the tracker and the pose code
// (recentred at that rest), a 60-degree webcam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "core/pose/pose.h"
#include "core/prefs/landmark_prefs.h"
#include "core/prefs/pref_global.h"
#include "drivers/webcam/landmarks/landmark_tracker.h"
#include "testing/face_render/face_render.h"
#include "testing/support/temp_home.h"

namespace {

using ovx_scene::head_pose;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFov = 60.0;
const double kFocal = kWidth / 2.0 / std::tan(kFov / 2.0 * M_PI / 180.0);
const ovx_scene::point3 kCentre{0, -40, 650};

// The angles of R = Rx(pitch) Ry(yaw) Rz(roll), the scene's convention.
head_pose angles_of(const std::array<ovx_scene::point3, 3>& r) {
    head_pose p;
    p.yaw = std::asin(std::clamp(r[0][2], -1.0, 1.0)) * 180.0 / M_PI;
    p.pitch = std::atan2(-r[1][2], r[2][2]) * 180.0 / M_PI;
    p.roll = std::atan2(-r[0][1], r[0][0]) * 180.0 / M_PI;
    return p;
}

// The head turned by `turn` (camera space) from the rest pose.
head_pose turned_from(const head_pose& rest, const head_pose& turn) {
    const auto a = ovx_scene::rotation(turn.pitch, turn.yaw, turn.roll);
    const auto b = ovx_scene::rotation(rest.pitch, rest.yaw, rest.roll);
    std::array<ovx_scene::point3, 3> m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return angles_of(m);
}

class LearnNod : public testing::Test {
  protected:
    void SetUp() override {
        cv::setNumThreads(1);
        ovx_int_set_use_alter(false);
        ovx_int_set_use_oldrot(false);
        const cv::Mat photo = ovx_face_render::load_grey(OVIX_FACE_PHOTO);
        ASSERT_FALSE(photo.empty()) << OVIX_FACE_PHOTO;
        const cv::Mat head = photo(cv::Rect(110, 0, 240, 260)).clone();
        ovx_int_landmark_cap(&cap_);
        std::string error;
        ASSERT_TRUE(tracker_.load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error)) << error;
        tracker_.configure(head.cols, head.rows, 60.0, cap_);
        blob_type blobs[3];
        ASSERT_TRUE(tracker_.process(head.data, head.cols, head.rows, blobs));
        mesh_ = std::make_unique<ovx_face_render::FaceMesh>(head, tracker_.shape(), tracker_.face(),
                                                           ovx_scene::point3{cap_.hc[0], cap_.hc[1], cap_.hc[2]});
        ASSERT_FALSE(mesh_->empty());
        ASSERT_TRUE(ovx_int_pose_init(cap_));
        frame_.resize(std::size_t{kWidth} * kHeight);
    }

    // Tracks the head at pose; the pose code's answer (recentred when centre), false when the
    // face was not followed.
    bool show(ovx_landmarks::LandmarkTracker& tracker, const head_pose& pose, bool centre, pose_t* out) {
        mesh_->render({kWidth, kHeight, kFocal}, kCentre, pose, 110, frame_.data());
        blob_type blobs[3];
        if (!tracker.process(frame_.data(), kWidth, kHeight, blobs))
            return false;
        // The pose code sees blobs at its own focal depth of 1000 pixels.
        for (blob_type& b : blobs) {
            b.x = static_cast<float>(b.x * 1000.0 / kFocal);
            b.y = static_cast<float>(b.y * 1000.0 / kFocal);
        }
        bloblist_type list{3, blobs};
        ovx_int_pose_sort_blobs(list);
        return ovx_int_pose_process_blobs(list, out, centre);
    }

    ovx_test::TempHome home_;
    reflector_model_type cap_{};
    ovx_landmarks::LandmarkTracker tracker_; // also the finder of the photograph's landmarks
    std::unique_ptr<ovx_face_render::FaceMesh> mesh_;
    std::vector<uint8_t> frame_;
};

TEST_F(LearnNod, ViewsTurnedElsewhereSettleTheNodOfAFaceLearntLookingBelowTheCamera) {
    const head_pose rest{-12, 0, 0, 0, 0, 0}; // looking 12 degrees below the camera
    const head_pose checks[] = {{0, 25, 0, 0, 0, 0}, {0, -25, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0},
                                {-15, 0, 0, 0, 0, 0}, {10, 15, 0, 0, 0, 0}, {-10, -15, 10, 0, 0, 0}};
    struct Run {
        const char* name;
        bool learning;
        bool settle; // show the views that settle the nod first
        double worst = 0.0;
        double nod = 0.0;
        bool settled = false;
    };
    Run runs[] = {{"generic face", false, false}, {"learnt", true, false}, {"learnt and settled", true, true}};
    for (Run& run : runs) {
        ovx_landmarks::LandmarkTracker tracker;
        std::string error;
        ASSERT_TRUE(tracker.load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error)) << error;
        tracker.configure(kWidth, kHeight, kFov, cap_);
        tracker.set_learning(run.learning);
        pose_t pose{};
        for (int i = 0; i < 14; ++i)
            ASSERT_TRUE(show(tracker, rest, i == 13, &pose)) << run.name << " rest frame " << i;
        if (run.settle)
            for (const head_pose& view : {head_pose{15, 0, 0, 0, 0, 0}, head_pose{-15, 0, 0, 0, 0, 0},
                                          head_pose{0, 18, 0, 0, 0, 0}})
                for (double t : {0.5, 1.0, 1.0, 1.0, 0.5, 0.0, 0.0})
                    show(tracker, turned_from(rest, {view.pitch * t, view.yaw * t, 0, 0, 0, 0}), false, &pose);
        run.settled = tracker.nod_settled(&run.nod);
        for (const head_pose& c : checks) {
            for (double t : {0.4, 0.8, 1.0})
                show(tracker, turned_from(rest, {c.pitch * t, c.yaw * t, c.roll * t, 0, 0, 0}), false, &pose);
            ASSERT_TRUE(show(tracker, turned_from(rest, c), false, &pose)) << run.name;
            run.worst = std::max({run.worst, std::fabs(pose.pitch - c.pitch), std::fabs(pose.yaw - c.yaw),
                                  std::fabs(pose.roll - c.roll)});
            for (double t : {0.6, 0.2, 0.0})
                show(tracker, turned_from(rest, {c.pitch * t, c.yaw * t, c.roll * t, 0, 0, 0}), false, &pose);
        }
        std::printf("%s: nod %s %.1f degrees, worst angle %.2f degrees\n", run.name,
                    run.settled ? "settled at" : "not settled,", run.nod, run.worst);
    }
    // Measured: worst 10.1 degrees with the generic face, 9.1 learnt (before views turned far
    // enough settle it, which the checks themselves do later), 2.9 learnt and settled (nod 9.1
    // of the 12: the predictor's own error in the views).
    EXPECT_FALSE(runs[1].settled) << "no views turned far enough yet";
    ASSERT_TRUE(runs[2].settled);
    EXPECT_GT(std::fabs(runs[2].nod), 8.0);
    EXPECT_LT(runs[2].worst, 0.7 * runs[0].worst);
}

// A lamp to one side (as the face cases' side light) biases the pitch the landmarks read on a
// face turned far aside, and one way: views turned 30 degrees with that pitch, or nodded one way
// only, settled a nod of 7 degrees on a face learnt looking into the camera, and every pitch
// after it read 4-5 degrees off. Still views as a user's look about: turned each way, nodded each
// way; then each of them again, judged.
TEST_F(LearnNod, ViewsOfAFaceLitFromOneSideLeaveTheNodOfAFaceLearntLookingIntoTheCamera) {
    mesh_->set_light({1.0, 0.3, -0.7}, 0.5);
    const head_pose views[] = {{0, 30, 0, 0, 0, 0}, {0, -30, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}, {-20, 0, 0, 0, 0, 0}};
    ovx_landmarks::LandmarkTracker tracker;
    std::string error;
    ASSERT_TRUE(tracker.load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error)) << error;
    tracker.configure(kWidth, kHeight, kFov, cap_);
    pose_t pose{};
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(show(tracker, {}, i == 13, &pose)) << "rest frame " << i;
    // The user's look about, as the motion case: out in five frames, two still, back in four.
    auto look = [&](const head_pose& v) {
        for (double t : {0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 1.0, 0.75, 0.5, 0.25, 0.0})
            show(tracker, {v.pitch * t, v.yaw * t, 0, 0, 0, 0}, false, &pose);
    };
    for (const head_pose& v : views)
        look(v);
    double nod = 0.0;
    const bool settled = tracker.nod_settled(&nod);
    std::printf("nod %s %.1f degrees\n", settled ? "settled at" : "not settled,", nod);
    double worst = 0.0;
    for (const head_pose& v : views) {
        for (double t : {0.2, 0.4, 0.6, 0.8})
            show(tracker, {v.pitch * t, v.yaw * t, 0, 0, 0, 0}, false, &pose);
        ASSERT_TRUE(show(tracker, v, false, &pose));
        std::printf("at %.0f %.0f: %.2f %.2f %.2f\n", v.pitch, v.yaw, pose.pitch, pose.yaw, pose.roll);
        worst = std::max({worst, std::fabs(pose.pitch - v.pitch), std::fabs(pose.yaw - v.yaw), std::fabs(double{pose.roll})});
        for (double t : {0.75, 0.5, 0.25, 0.0})
            show(tracker, {v.pitch * t, v.yaw * t, 0, 0, 0, 0}, false, &pose);
    }
    EXPECT_LT(std::fabs(nod), 5.0) << "a nod the face was not learnt with";
    EXPECT_LT(worst, 3.0);
}

} // namespace
