// The head pose from landmarks, on exact landmarks of a face whose proportions are not the
// generic face's: the eyes wider apart, the brows higher, the nose longer, as faces differ. Solved
// against the generic face the pose is off by degrees as the head turns; once the face is
// learnt from one frontal view the pose is exact again, whatever the roll and place of that
// view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "drivers/webcam/landmarks/head_pose.h"

namespace {

using ovx_landmarks::Face;
using ovx_landmarks::HeadPose;
using ovx_landmarks::Point3;
using ovx_landmarks::Shape;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFov = 60.0;
constexpr double kPi = 3.14159265358979323846;

// A face of other proportions than the generic one, its depths the generic face's. With
// `same_size` its width and height are scaled back to the generic face's size (least squares
// over all its landmarks): one image cannot tell a large face far away from
// a small one near, so the learnt face takes the generic face's size and depths, and it is the
// user's own exactly when the user's depths go with its size as the generic face's do.
Face users_face(bool same_size) {
    const Face& generic = ovx_landmarks::generic_face();
    Face face = generic;
    for (std::size_t i = 17; i <= 26; ++i) // brows 5 mm higher, 8 % wider
        face[i] = {face[i].x * 1.08, face[i].y + 5.0, face[i].z};
    for (std::size_t i = 27; i <= 35; ++i) // nose 6 mm lower at its tip, its base as well
        face[i].y -= 6.0 * (static_cast<double>(i) - 26.0) / 9.0;
    for (std::size_t i = 36; i <= 47; ++i) // eyes 6 % further apart
        face[i].x *= 1.06;
    if (!same_size)
        return face;
    double gx = 0, gy = 0, fx = 0, fy = 0;
    for (std::size_t i = 0; i < face.size(); ++i) {
        gx += generic[i].x;
        gy += generic[i].y;
        fx += face[i].x;
        fy += face[i].y;
    }
    gx /= face.size();
    gy /= face.size();
    fx /= face.size();
    fy /= face.size();
    double dot = 0, norm = 0;
    for (std::size_t i = 0; i < face.size(); ++i) {
        dot += (face[i].x - fx) * (generic[i].x - gx) + (face[i].y - fy) * (generic[i].y - gy);
        norm += (face[i].x - fx) * (face[i].x - fx) + (face[i].y - fy) * (face[i].y - fy);
    }
    const double scale = dot / norm;
    for (Point3& p : face)
        p = {fx + (p.x - fx) * scale, fy + (p.y - fy) * scale, p.z};
    return face;
}

struct Turn {
    double pitch, yaw, roll; // degrees, in camera space
    double tx, ty, tz;       // mm, of the head frame's origin from its rest place
};

// Camera axes x right, y down, z forward. Pitch about x, yaw about y, roll about z.
cv::Matx33d turn_matrix(const Turn& t) {
    const double p = t.pitch * kPi / 180, y = t.yaw * kPi / 180, r = t.roll * kPi / 180;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p));
    const cv::Matx33d ry(std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y));
    const cv::Matx33d rz(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
    return rx * ry * rz;
}

// The head frame looks into the camera at rest: its x and y are the camera's, reversed.
const cv::Matx33d kFacing(-1, 0, 0, 0, -1, 0, 0, 0, 1);
const cv::Vec3d kRest(0, 40, 700);

// Exact landmarks of face turned by q after its rest turn, and moved.
Shape image_at(const Face& face, const cv::Matx33d& q, const cv::Vec3d& move, double focal) {
    const cv::Matx33d r = q * kFacing;
    const cv::Vec3d at = kRest + move;
    Shape shape{};
    for (std::size_t i = 0; i < face.size(); ++i) {
        const cv::Vec3d c = r * cv::Vec3d(face[i].x, face[i].y, face[i].z) + at;
        shape[i] = {static_cast<float>((kWidth - 1) * 0.5 + focal * c[0] / c[2]),
                    static_cast<float>((kHeight - 1) * 0.5 + focal * c[1] / c[2])};
    }
    return shape;
}

// Exact landmarks of face, turned about its head frame's origin and moved.
Shape image_of(const Face& face, const Turn& t, double focal) {
    return image_at(face, turn_matrix(t), cv::Vec3d(t.tx, t.ty, t.tz), focal);
}

double angle_between(const cv::Matx33d& a, const cv::Matx33d& b) {
    const cv::Matx33d d = a * b.t();
    const double c = std::clamp((d(0, 0) + d(1, 1) + d(2, 2) - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c) * 180.0 / kPi;
}

const Turn kTurns[] = {
    {0, 30, 0, 0, 0, 0},       {0, -30, 0, 0, 0, 0},      {20, 0, 0, 0, 0, 0},
    {-20, 0, 0, 0, 0, 0},      {0, 0, 20, 0, 0, 0},       {10, 15, -10, 0, 0, 0},
    {-10, -15, 10, 50, -50, 100}, {20, -30, 20, -50, 50, -100}, {-20, 30, -20, 50, 50, 100},
};

struct Worst {
    double degrees = 0.0;
    double mm = 0.0;
};

// Solves every turn after a reference at rest; the worst error of the turn relative to the
// reference (rotation angle, and the head frame origin's move).
Worst worst_over_turns(HeadPose& pose, const Face& face) {
    EXPECT_TRUE(pose.solve(image_of(face, {}, pose.focal()), false));
    const cv::Matx33d ref_r = pose.rotation();
    const cv::Vec3d ref_t = pose.translation();
    Worst worst;
    for (const Turn& t : kTurns) {
        EXPECT_TRUE(pose.solve(image_of(face, t, pose.focal()), false));
        const cv::Matx33d truth = turn_matrix(t);
        worst.degrees = std::max(worst.degrees, angle_between(pose.rotation() * ref_r.t(), truth));
        const cv::Vec3d moved = pose.translation() - ref_t;
        worst.mm = std::max(worst.mm, cv::norm(moved - cv::Vec3d(t.tx, t.ty, t.tz)));
    }
    return worst;
}

TEST(HeadPose, TheUsersOwnFaceLearntFromAFrontalViewGivesTheExactPose) {
    const Face face = users_face(true);
    HeadPose generic;
    generic.set_camera(kWidth, kHeight, kFov);
    const Worst before = worst_over_turns(generic, face);

    struct Case {
        const char* name;
        Turn learnt_at;
    };
    const Case cases[] = {{"upright", {}}, {"rolled 15 degrees", {0, 0, 15, 0, 0, 0}},
                          {"off to the side", {0, 0, 0, 60, -30, 80}}};
    for (const Case& c : cases) {
        HeadPose pose;
        pose.set_camera(kWidth, kHeight, kFov);
        ASSERT_TRUE(pose.learn_face(image_of(face, c.learnt_at, pose.focal()))) << c.name;
        EXPECT_EQ(pose.learnt_shapes(), 1u);
        const Worst after = worst_over_turns(pose, face);
        std::printf("%s: generic face %.2f degrees %.1f mm, learnt %.4f degrees %.2f mm\n", c.name,
                    before.degrees, before.mm, after.degrees, after.mm);
        // Measured: 0.009 degrees and 0.16 mm.
        EXPECT_LT(after.degrees, 0.05) << c.name;
        EXPECT_LT(after.mm, 1.0) << c.name;
    }
    // The fixture is one the generic face gets wrong, or the figures above would prove nothing.
    EXPECT_GT(before.degrees, 2.0);
}

// Brows and eyes wider than the generic face's, its jaw and depths the same: the learnt face
// has the generic face's size overall and its proportion of depth to width, which this face
// does not quite have, so the pose is not exact, but much nearer than before.
TEST(HeadPose, ALearntFaceOfOtherDepthProportionsIsNearerThanTheGenericOne) {
    const Face face = users_face(false);
    HeadPose generic;
    generic.set_camera(kWidth, kHeight, kFov);
    const Worst before = worst_over_turns(generic, face);
    HeadPose pose;
    pose.set_camera(kWidth, kHeight, kFov);
    ASSERT_TRUE(pose.learn_face(image_of(face, {}, pose.focal())));
    const Worst after = worst_over_turns(pose, face);
    std::printf("wider face: generic face %.2f degrees, learnt %.2f degrees\n", before.degrees,
                after.degrees);
    // Measured: 6.95 and 0.35 degrees.
    EXPECT_LT(after.degrees, 0.6);
    EXPECT_LT(after.degrees, before.degrees / 4);
}

// Learnt while the user looks a little away from the camera (at the screen below it, say):
// one picture cannot tell a face that looks down from a face whose nose sits lower, so the face
// is learnt distorted and every pose after is off. The tracker learns only from faces that
// look into the camera as far as it can tell, and the guide asks the user to look into it.
TEST(HeadPose, AFaceLearntLookingAwayFromTheCameraCostsDegrees) {
    const Face face = users_face(true);
    struct Case {
        const char* name;
        Turn learnt_at;
        double bound; // measured 4.05, 4.06, 1.61 degrees
    };
    const Case cases[] = {{"5 degrees below", {-5, 0, 0, 0, 0, 0}, 4.5},
                          {"5 degrees aside", {0, 5, 0, 0, 0, 0}, 4.5},
                          {"2 degrees below", {-2, 0, 0, 0, 0, 0}, 2.0}};
    for (const Case& c : cases) {
        HeadPose pose;
        pose.set_camera(kWidth, kHeight, kFov);
        ASSERT_TRUE(pose.learn_face(image_of(face, c.learnt_at, pose.focal())));
        const double worst = worst_over_turns(pose, face).degrees;
        std::printf("learnt looking %s: worst %.2f degrees\n", c.name, worst);
        EXPECT_LT(worst, c.bound) << c.name;
    }
}

// Worst turn error relative to a reference turn `rest`, as a user sees it who recentres there.
double worst_from(HeadPose& pose, const Face& face, const cv::Matx33d& rest) {
    EXPECT_TRUE(pose.solve(image_at(face, rest, {}, pose.focal()), false));
    const cv::Matx33d ref_r = pose.rotation();
    double worst = 0.0;
    for (const Turn& t : kTurns) {
        const cv::Matx33d q = turn_matrix({t.pitch, t.yaw, t.roll, 0, 0, 0});
        EXPECT_TRUE(pose.solve(image_at(face, q * rest, cv::Vec3d(t.tx, t.ty, t.tz), pose.focal()), false));
        worst = std::max(worst, angle_between(pose.rotation() * ref_r.t(), q));
    }
    return worst;
}

// Learnt while looking at the screen below the camera, and recentred there: the nod of the
// learning view is found again from a few views of the head turned elsewhere.
TEST(HeadPose, TheNodOfALearntFaceIsSettledByViewsTurnedElsewhere) {
    const Face face = users_face(true);
    for (double below : {0.0, 6.0, 12.0, 20.0}) {
        const cv::Matx33d rest = turn_matrix({-below, 0, 0, 0, 0, 0});
        HeadPose pose;
        pose.set_camera(kWidth, kHeight, kFov);
        ASSERT_TRUE(pose.learn_face(image_at(face, rest, {}, pose.focal())));
        const double unsettled = worst_from(pose, face, rest);
        std::vector<Shape> views;
        for (const Turn& t : {Turn{12, 0, 0, 0, 0, 0}, Turn{-12, 0, 0, 0, 0, 0}, Turn{0, 15, 0, 0, 0, 0}})
            views.push_back(image_at(face, turn_matrix(t) * rest, {}, pose.focal()));
        double nod = 99.0;
        ASSERT_TRUE(pose.find_nod(views, &nod));
        ASSERT_TRUE(pose.set_nod(nod));
        const double settled = worst_from(pose, face, rest);
        std::printf("learnt %g degrees below the camera: nod found %.2f, worst %.2f degrees before, %.3f after\n",
                    below, nod, unsettled, settled);
        // Measured: nods 0, -6.7, -13.4, -22.3 and worst 0.008, 0.024, 0.051, 0.14 degrees (the
        // face's size, taken as the generic one's, changes with the nod supposed, which the
        // nod found makes up for).
        EXPECT_NEAR(nod, -below, 0.15 * below + 0.3);
        EXPECT_LT(settled, 0.3);
        EXPECT_LT(settled, unsettled / 10 + 0.01);
    }
}

TEST(HeadPose, LearningNeedsACameraAndAveragesItsViews) {
    const Face face = users_face(true);
    HeadPose pose;
    EXPECT_FALSE(pose.learn_face(image_of(face, {}, 500.0))); // no set_camera yet
    EXPECT_EQ(pose.learnt_shapes(), 0u);
    pose.set_camera(kWidth, kHeight, kFov);
    // Two views with opposite errors of the eye corners average to the exact face.
    Shape a = image_of(face, {}, pose.focal()), b = a;
    for (std::size_t i = 36; i <= 47; ++i) {
        a[i].x += 1.5f;
        b[i].x -= 1.5f;
    }
    ASSERT_TRUE(pose.learn_face(a));
    ASSERT_TRUE(pose.learn_face(b));
    EXPECT_EQ(pose.learnt_shapes(), 2u);
    EXPECT_LT(worst_over_turns(pose, face).degrees, 0.05);
    // set_face starts again from the face it is given.
    pose.set_face(ovx_landmarks::generic_face());
    EXPECT_EQ(pose.learnt_shapes(), 0u);
}

} // namespace
