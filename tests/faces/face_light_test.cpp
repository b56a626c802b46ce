// The cascade's searches on faces lit by the harness's lamp to one side.
//
// The tracker on each face, the user looking about (up to 10 degrees each way, as in the
// second_face case) with no other face: the region the track searches must hold the face every
// frame. Denis turned towards the lamp was missed there for frames in a row until the region's
// contrast was evened out on a miss.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include "drivers/webcam/face_tracker.h"
#include "testing/face_render/photo_face.h"
#include "tests/faces/face_stage.h"

namespace {

using ovx_faces::Shot;
using ovx_faces::Stage;

class LitFaceTracking : public ::testing::TestWithParam<const char*> {};

TEST_P(LitFaceTracking, TheRegionSearchHoldsTheFaceLookingAbout) {
    cv::setNumThreads(1); // as libft runs it
    const ovx_face_render::PhotoFace* face = ovx_face_render::find_photo_face(GetParam());
    ASSERT_NE(face, nullptr);
    std::string why;
    auto mesh = ovx_face_render::make_photo_mesh(*face, OVIX_FACE_CASCADE, &why);
    ASSERT_TRUE(mesh) << why;
    mesh->set_light(ovx_faces::kLamp, ovx_faces::kAmbient);
    const Stage stage(*mesh, *mesh);
    ovx_face::FaceTracker tracker;
    ASSERT_TRUE(tracker.load(OVIX_FACE_CASCADE));
    tracker.configure({0, 0.0f});
    const ovx_face_render::Camera cam = Stage::camera();
    std::vector<uint8_t> frame(static_cast<std::size_t>(cam.width * cam.height));
    ovx_face::FaceBox box;
    unsigned seed = 1;
    for (int i = 0; i < 12; ++i) {
        stage.render(Shot{}, seed++, frame.data());
        ASSERT_TRUE(tracker.detect(frame.data(), cam.width, cam.height, &box)) << "at rest, frame " << i;
    }
    int missed = 0;
    for (int round = 0; round < 2; ++round)
        for (int i = 1; i <= 24; ++i) {
            Shot s;
            s.user.yaw = 10.0 * std::sin(i * 2.0 * M_PI / 24.0);
            stage.render(s, seed++, frame.data());
            if (!tracker.detect(frame.data(), cam.width, cam.height, &box) || !tracker.tracking()) {
                ++missed;
                ADD_FAILURE() << "yaw " << s.user.yaw << ": the face is not tracked";
            }
        }
    EXPECT_EQ(missed, 0);
}

INSTANTIATE_TEST_SUITE_P(Faces, LitFaceTracking, ::testing::Values("astronaut", "jesper", "denis"));

} // namespace

namespace {

// Denis lit from one side and moved off the lens' axis (as he leaves the frame sideways and comes
// back) is missed by the cascade's search of the whole frame; a search told where his face was
// last finds it there with the contrast evened out, but takes nothing from that evened frame a
// face's width or more away from there (where someone beside the user would stand).
TEST(LitFaceSearch, AShadowedFaceIsFoundWhereItWasLastSeen) {
    cv::setNumThreads(1);
    std::string why;
    auto mesh = ovx_face_render::make_photo_mesh(*ovx_face_render::find_photo_face("denis"), OVIX_FACE_CASCADE, &why);
    ASSERT_TRUE(mesh) << why;
    mesh->set_light(ovx_faces::kLamp, ovx_faces::kAmbient);
    const Stage stage(*mesh, *mesh);
    ovx_face::FaceTracker tracker;
    ASSERT_TRUE(tracker.load(OVIX_FACE_CASCADE));
    const ovx_face_render::Camera cam = Stage::camera();
    std::vector<uint8_t> frame(static_cast<std::size_t>(cam.width * cam.height));
    for (double tx : {100.0, 160.0, 220.0, 300.0}) {
        Shot s;
        s.user.tx = tx;
        stage.render(s, 1, frame.data());
        const ovx_faces::View v = stage.view(s);
        ASSERT_TRUE(v.user_in_full_view) << tx;
        const cv::Point2f m = ovx_faces::middle(v.user);
        const float width = ovx_faces::face_width(v.user);
        ovx_face::FaceBox box;
        tracker.reset();
        tracker.look_near(nullptr);
        ASSERT_FALSE(tracker.detect(frame.data(), cam.width, cam.height, &box))
            << "tx " << tx << ": the cascade alone sees the face, the case shows nothing";
        const ovx_face::FaceBox there{m.x, m.y, width, width};
        tracker.reset();
        tracker.look_near(&there);
        ASSERT_TRUE(tracker.detect(frame.data(), cam.width, cam.height, &box)) << "tx " << tx << ": not found";
        EXPECT_LT(std::hypot(box.cx - m.x, box.cy - m.y), width / 2) << "tx " << tx;
        const ovx_face::FaceBox elsewhere{m.x + 1.6f * width, m.y, width, width};
        tracker.reset();
        tracker.look_near(&elsewhere);
        EXPECT_FALSE(tracker.detect(frame.data(), cam.width, cam.height, &box))
            << "tx " << tx << ": a face taken " << (box.cx - elsewhere.cx) / width << " widths from where it was";
    }
}

} // namespace
