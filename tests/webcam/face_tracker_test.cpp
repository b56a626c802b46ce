// The face tracker on the real photograph: found where it was put, followed as it moves, lost
// and found again, and its size reported for the distance cue.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include "drivers/webcam/face_tracker.h"
#include "testing/support/temp_home.h"
#include "tests/webcam/face_scene.h"

namespace {

using wc_test::FacePhoto;
using wc_test::FacePlacement;

constexpr int kW = 640;
constexpr int kH = 480;

class FaceTrackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cv::setNumThreads(1); // as libft runs it: one core, no worker pool
        ASSERT_FALSE(photo_.empty()) << OVIX_FACE_PHOTO;
        ASSERT_TRUE(tracker_.load(OVIX_FACE_CASCADE));
        tracker_.configure({0, 0.0f});
    }

    bool detect(const FacePlacement& p, ovx_face::FaceBox* box) {
        const auto frame = photo_.render(p);
        return tracker_.detect(frame.data(), kW, kH, box);
    }

    FacePhoto photo_;
    ovx_face::FaceTracker tracker_;
};

TEST(FaceTrackerLoad, UnreadableCascadeIsRefused) {
    ovx_test::TempHome home;
    const std::string not_xml = home.path() + "/cascade.xml";
    ovx_test::write_file(not_xml, "this is no cascade\n");
    ovx_face::FaceTracker t;
    EXPECT_FALSE(t.load(home.path() + "/missing.xml"));
    EXPECT_FALSE(t.load(not_xml));
    ovx_face::FaceBox box;
    const std::vector<uint8_t> frame(kW * kH, 100);
    EXPECT_FALSE(t.detect(frame.data(), kW, kH, &box));
}

// The box moves with the photo, pixel for pixel, wherever in the frame it is placed.
TEST_F(FaceTrackerTest, FindsTheFaceWhereverItIsPlaced) {
    ovx_face::FaceBox ref;
    ASSERT_TRUE(detect({160, 80}, &ref));
    for (const auto& [x, y] : {std::pair{0, 0}, {320, 0}, {0, 160}, {320, 160}, {200, 40}}) {
        tracker_.reset();
        ovx_face::FaceBox box;
        ASSERT_TRUE(detect({x, y}, &box)) << x << ", " << y;
        EXPECT_NEAR(box.cx - ref.cx, x - 160, 4.0) << x << ", " << y;
        EXPECT_NEAR(box.cy - ref.cy, y - 80, 4.0) << x << ", " << y;
    }
}

TEST_F(FaceTrackerTest, FollowsAMovingFaceInItsRegion) {
    ovx_face::FaceBox first;
    ASSERT_TRUE(detect({40, 100}, &first));
    for (int step = 1; step <= 60; ++step) {
        const FacePlacement p{40 + 5 * step, 100 + (step % 20 < 10 ? step % 10 : 10 - step % 10) * 3};
        ovx_face::FaceBox box;
        ASSERT_TRUE(detect(p, &box)) << "step " << step;
        EXPECT_TRUE(tracker_.tracking());
        EXPECT_NEAR(box.cx - first.cx, p.x - 40, 5.0) << "step " << step;
        EXPECT_NEAR(box.cy - first.cy, p.y - 100, 5.0) << "step " << step;
    }
}

TEST_F(FaceTrackerTest, LostFaceIsSearchedForInTheWholeFrame) {
    ovx_face::FaceBox box;
    ASSERT_TRUE(detect({50, 50}, &box));
    FacePlacement gone{50, 50, 1.0, false};
    EXPECT_FALSE(detect(gone, &box));
    EXPECT_FALSE(tracker_.tracking());
    // Back far from where it was lost: only a whole-frame search finds it.
    ovx_face::FaceBox ref;
    ASSERT_TRUE(detect({300, 150}, &ref));
    EXPECT_TRUE(tracker_.tracking());
    // And a jump out of the tracked region in one frame is found at once as well.
    ASSERT_TRUE(detect({10, 10}, &box));
    EXPECT_NEAR(box.cx - ref.cx, -290, 4.0);
    EXPECT_NEAR(box.cy - ref.cy, -140, 4.0);
}

// Two faces side by side: the user's, followed long enough to be known, and another some
// face widths beside it. The user's face missed for a frame or two (turned, in a lamp's light:
// here not drawn) must not hand the track to the other face, and the user's face is followed
// again when it shows.
TEST_F(FaceTrackerTest, AMissedFaceIsNotReplacedByTheFaceBesideIt) {
    const FacePlacement user{0, 100, 0.8}, other{300, 100, 0.8};
    std::vector<uint8_t> frame(kW * kH);
    ovx_face::FaceBox box, at_user;
    for (int i = 0; i < 12; ++i) {
        photo_.render_all({user, other}, kW, kH, frame.data());
        ASSERT_TRUE(tracker_.detect(frame.data(), kW, kH, &at_user)) << "frame " << i;
    }
    for (int i = 0; i < 3; ++i) {
        photo_.render_all({FacePlacement{user.x, user.y, user.scale, false}, other}, kW, kH, frame.data());
        if (tracker_.detect(frame.data(), kW, kH, &box)) {
            EXPECT_LT(std::fabs(box.cx - at_user.cx), at_user.w / 2) << "missed frame " << i << ": the other face";
        }
    }
    photo_.render_all({user, other}, kW, kH, frame.data());
    ASSERT_TRUE(tracker_.detect(frame.data(), kW, kH, &box));
    EXPECT_LT(std::fabs(box.cx - at_user.cx), at_user.w / 2);
}

// The user left and the track went to the other face; the user comes back where the user was
// as the other face moves out of its tracked region: the user's face is taken back, not the
// other face wherever it went.
TEST_F(FaceTrackerTest, TheUserBackWhereTheUserWasIsTakenBackFromAnotherFace) {
    const FacePlacement user{0, 100, 0.8}, other{300, 100, 0.8}, other_moved{384, 100, 0.8};
    const FacePlacement away{user.x, user.y, user.scale, false};
    std::vector<uint8_t> frame(kW * kH);
    ovx_face::FaceBox box, at_user, at_other;
    for (int i = 0; i < 12; ++i) {
        photo_.render_all({user}, kW, kH, frame.data());
        ASSERT_TRUE(tracker_.detect(frame.data(), kW, kH, &at_user)) << "frame " << i;
    }
    bool on_other = false;
    for (int i = 0; i < 12; ++i) {
        photo_.render_all({away, other}, kW, kH, frame.data());
        on_other = tracker_.detect(frame.data(), kW, kH, &at_other);
    }
    ASSERT_TRUE(on_other) << "the other face is followed while the user is away";
    ASSERT_GT(std::fabs(at_other.cx - at_user.cx), at_user.w);
    photo_.render_all({user, other_moved}, kW, kH, frame.data());
    ASSERT_TRUE(tracker_.detect(frame.data(), kW, kH, &box));
    EXPECT_LT(std::fabs(box.cx - at_user.cx), at_user.w / 2) << "the face found is at " << box.cx << ", the user's at "
                                                             << at_user.cx;
}

// A nearer face (a larger photo) gives a larger box: the area is the distance cue.
TEST_F(FaceTrackerTest, AreaGrowsWithTheFace) {
    ovx_face::FaceBox small;
    ovx_face::FaceBox large;
    ASSERT_TRUE(detect({150, 100, 0.8}, &small));
    tracker_.reset();
    ASSERT_TRUE(detect({100, 40, 1.3}, &large));
    // The photo's area grows 2.64 times; the cascade's boxes come in steps of 10 %, measured
    // 3.7 times here. What counts for the distance cue is that it grows clearly.
    const double ratio = (large.w * large.h) / (small.w * small.h);
    EXPECT_GT(ratio, 2.0);
    EXPECT_LT(ratio, 4.5);
}

TEST_F(FaceTrackerTest, SmoothingKeepsPartOfThePreviousBox) {
    tracker_.configure({0, 0.5f});
    ovx_face::FaceBox before;
    ASSERT_TRUE(detect({150, 100}, &before));
    ovx_face::FaceBox after;
    ASSERT_TRUE(detect({166, 100}, &after)); // a step of 16 pixels, inside the tracked region
    EXPECT_NEAR(after.cx - before.cx, 8.0, 2.5);
}

// A near face (some 100 pixels wide) is found and tracked at every level.
TEST_F(FaceTrackerTest, EveryOptimisationLevelTracks) {
    for (int level : {-1, 0, 1, 2, 5}) {
        tracker_.reset();
        tracker_.configure({level, 0.0f});
        ovx_face::FaceBox box;
        for (int step = 0; step < 10; ++step)
            ASSERT_TRUE(detect({60 + 4 * step, 0, 1.6}, &box)) << "level " << level << " step " << step;
        EXPECT_TRUE(tracker_.tracking());
    }
}

} // namespace
