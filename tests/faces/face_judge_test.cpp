// The judge of the face cases on records made by hand: what it counts against a tracker, and
// what it lets pass.
#include <gtest/gtest.h>

#include "tests/faces/face_judge.h"

namespace {

using namespace ovx_faces;

// A face in full view: the 68 points on a 100-pixel-wide face at (x, y).
std::vector<cv::Point2f> face_at(float x, float y) {
    std::vector<cv::Point2f> p(68, cv::Point2f(x, y));
    p[0] = {x - 50, y};
    p[16] = {x + 50, y};
    return p;
}

struct Fixture {
    Case c{"made", std::vector<Shot>(20)};
    std::vector<View> views = std::vector<View>(20, View{face_at(320, 240), {}, true, true});
    std::vector<Record> records;
    Fixture() {
        for (unsigned i = 0; i < 20; ++i) {
            Record r;
            r.counter = i + 1;
            r.fresh = true;
            r.pose.counter = i + 1;
            records.push_back(r);
        }
    }
    Figures landmarks() const { return judge_landmarks(c, views, records, Bounds{}); }
};

TEST(FaceJudge, PosesOnTheTruthPass) {
    Fixture f;
    const Figures fig = f.landmarks();
    EXPECT_EQ(fig.published, 20u);
    EXPECT_EQ(fig.beyond, 0u);
    EXPECT_EQ(fig.untracked_in_view, 0u);
    EXPECT_EQ(fig.stray, 0u);
    EXPECT_EQ(fig.error.worst[1], 0.0);
}

TEST(FaceJudge, APoseJustPastTheBoundsIsCountedOnItsAxis) {
    Fixture f;
    f.records[7].pose.yaw = 3.1f;
    f.records[9].pose.tz = -14.9f; // within
    Figures fig = f.landmarks();
    EXPECT_EQ(fig.beyond, 1u);
    EXPECT_NEAR(fig.error.worst[1], 3.1, 1e-5);
    EXPECT_NEAR(fig.error.worst[5], 14.9, 1e-5);
    f.records[9].pose.tz = -15.1f;
    fig = f.landmarks();
    EXPECT_EQ(fig.beyond, 2u);
}

TEST(FaceJudge, HeldFramesInFullViewAreExcusedOnlyRightAfterAReturn) {
    Fixture f;
    // Frames 6-7 out of view; back at 8; held 8-12 (the five settling frames), then 13-14.
    f.views[5].user_in_full_view = f.views[6].user_in_full_view = false;
    for (unsigned i = 7; i < 14; ++i)
        f.records[i].pose.held = 1;
    const Figures fig = f.landmarks();
    EXPECT_EQ(fig.in_view, 18u);
    EXPECT_EQ(fig.held, 7u);
    EXPECT_EQ(fig.untracked_in_view, 7u);
    EXPECT_EQ(fig.untracked_late, 2u);
    EXPECT_EQ(fig.longest_untracked, 7u);
    // Frames without a new pose count as untracked like held ones.
    Fixture g;
    g.records[8].fresh = false; // past the first five frames of the run
    EXPECT_EQ(g.landmarks().untracked_late, 1u);
}

TEST(FaceJudge, TheFirstPoseAfterAHoldIsARegainAndMustNotJump) {
    Fixture f;
    f.records[4].pose.held = 1;
    f.records[5].pose.held = 1;
    f.records[6].pose.pitch = -4.0f;
    const Figures fig = f.landmarks();
    EXPECT_EQ(fig.regains, 1u);
    EXPECT_EQ(fig.regains_off, 1u);
    EXPECT_NEAR(fig.worst_regain_deg, 4.0, 1e-5);
}

TEST(FaceJudge, APoseWhileTheFaceIsOutOfTheFrameIsStray) {
    Fixture f;
    f.views[10] = View{};
    f.c.shots[10].user_shown = false;
    Figures fig = f.landmarks();
    EXPECT_EQ(fig.stray, 1u);
    EXPECT_EQ(fig.published, 19u);
    f.records[10].fresh = false; // no pose: nothing wrong
    fig = f.landmarks();
    EXPECT_EQ(fig.stray, 0u);
}

TEST(FaceJudge, TheStillSpreadAndTheFirstPose) {
    Fixture f;
    for (std::size_t i = 1; i < f.c.shots.size(); ++i)
        f.c.shots[i].still = true;
    for (unsigned i = 1; i < 20; ++i)
        f.records[i].pose.yaw = i % 2 ? 0.05f : -0.05f;
    Figures fig = f.landmarks();
    EXPECT_NEAR(fig.still_std[1], 0.05, 0.002);
    EXPECT_TRUE(fig.first_in_spread);
    // The reference a degree away from where the face then stays.
    for (unsigned i = 1; i < 20; ++i)
        f.records[i].pose.pitch = 1.0f;
    fig = f.landmarks();
    EXPECT_FALSE(fig.first_in_spread);
    EXPECT_NEAR(fig.first_off[0], -1.0, 1e-5);
}

TEST(FaceJudge, TheCascadeMustFollowTheUsersFaceNotTheOther) {
    Fixture f;
    const ovx_face_render::Camera cam = Stage::camera();
    auto blob_at = [&](float x, float y) {
        blob_type b{};
        b.x = static_cast<float>((cam.width - 1) * 0.5 - x);
        b.y = static_cast<float>((cam.height - 1) * 0.5 - y);
        return b;
    };
    for (unsigned i = 0; i < 20; ++i) {
        f.views[i].other = face_at(500, 240);
        f.records[i].blobs = 1;
        f.records[i].blob = blob_at(325, 238);
    }
    for (unsigned i = 12; i < 20; ++i)
        f.records[i].blob = blob_at(498, 240);
    const Figures fig = judge_cascade(f.c, f.views, f.records, Bounds{});
    EXPECT_EQ(fig.beyond, 8u);
    EXPECT_EQ(fig.on_other, 8u);
    EXPECT_EQ(fig.untracked_late, 8u);
    EXPECT_NEAR(fig.error.worst[0], 5.0, 0.6);
}

} // namespace
