// Pose accuracy of the whole image chain: each pose of a grid is projected, rendered into a
// 640 x 480 8-bit bitmap with soft infrared spots, thresholded, cut into stripes and blobs, sorted
// and turned into a pose relative to the reference (itself rendered and extracted the same way).
// The recovered pose is compared with the pose that made the image.
//
// Grid: pitch +-20, yaw +-30, roll +-15 degrees in steps of 5, translations -50, 0, 50 model units
// on each axis: 9 x 13 x 7 x 27 = 22113 poses per model, all of them (under 1 s in a release
// build, a few seconds with AddressSanitizer).
//
// Each placement is rendered twice: at the pose code's own focal depth of 1000 pixels (a 35.5
// degree lens over 640 columns, the figures below) and through a 60 degree webcam lens whose blobs
// are scaled to that depth as the tracking pipeline does (figures at the placements' table).
//
// Measured (reflectors of 5 units radius, threshold 40, default methods):
// - Cap, head centre at (0, -150, 1500): worst angle error 0.226 degrees, worst translation error
//   4.46 units (depth; sideways and vertical at most 0.81); bounds 0.25 degrees and 5 units.
// - Clip, head centre at (0, -125, 1300): worst angle error 0.364 degrees, worst translation error
//   6.34 units (depth; sideways and vertical at most 1.05); bounds 0.4 degrees and 7 units.
// - Every pose gives three blobs (10 .. 24 pixels for the cap, 15 .. 32 for the clip), the sort
//   puts them in model order and a pose comes out. Blob centres are off by at most 0.13 pixels;
//   the depth error is that offset seen through the small image of the model, whose edges are
//   40 .. 90 pixels long.
// - The threshold is what costs accuracy: a pixel jumps from 0 to at least 41 where the profile
//   crosses it, and the weighted centre follows where the pixel grid cuts the disc. Without a
//   threshold (cut only at the rim, where the profile is 3) the centres are within 0.02 pixels and
//   the worst errors 0.05 degrees and 0.9 units for both models; at the default threshold 140 they
//   are 0.36 .. 0.39 pixels, 0.6 .. 1.0 degrees and 11 .. 16 units, and 26 cap frames lose a spot
//   to the 4-pixel lower limit.
//
// The placements are where, at this image size, the ideal blobs of the whole grid are exact, so
// that the errors above belong to the image chain and not to the method (checked by the first
// test). Nearer to the camera there is none for the cap: with the head centre lower, the method
// meets its known limit (an edge turns past perpendicular to the line of sight, and the nearer
// point on a ray is the wrong one; see pose_accuracy_test.cpp); with it higher, the top point
// sinks to the height of a side point where pitch 20 meets roll 15, and the sort swaps them;
// below 1.5 m the two ranges overlap. At (0, -110, 900), which keeps the cap
// in view, the ideal blobs of 264 poses are sorted wrongly and 137 give no pose or one up to 0.9
// degrees off; at 1.5 m the window is -160 .. -140 in height. At the pose tests' (0, -150, 1000)
// the clip puts a spot outside the image at 1134 poses, up to 83 pixels past the border; at 1.3 m
// it stays 26 pixels inside and is exact for head-centre heights from -155 to -105.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/blobs/image.h"
#include "core/pose/pose.h"
#include "core/prefs/pref_global.h"
#include "core/tracking/tracking.h"
#include "testing/scene/projection.h"
#include "testing/scene/render.h"
#include "testing/support/temp_home.h"

namespace {

constexpr unsigned width = 640;
constexpr unsigned height = 480;

// A pixel keeps its grey value only above the threshold, as the webcam conversion does. 40 cuts
// the faint rim of the rendered profile (it falls to 3 at the spot's radius) and leaves a lit disc
// of about two thirds of the radius.
constexpr unsigned threshold = 40;
// Blob size limits in pixels: above single hot pixels and dust, and far above the 32 pixels the
// largest spot of the grid lights.
constexpr int min_points = 4;
constexpr int max_points = 400;
// More room than the three spots: a spot split in two or a stray region would show up as a fourth
// blob instead of being cut off.
constexpr unsigned room = 8;

// Reflectors of 10 mm diameter: their discs image at 3.3 pixels radius at 1.5 m.
constexpr double reflector_radius = 5.0;

// The pose code reads its computation switches from the configuration; a private HOME keeps the
// user's file out and the default methods in.
class PrivateHome : public testing::Environment {
  public:
    void SetUp() override {
        home_ = std::make_unique<ovx_test::TempHome>();
        ovx_int_set_use_alter(false);
        ovx_int_set_use_oldrot(false);
    }
    void TearDown() override { home_.reset(); }

  private:
    std::unique_ptr<ovx_test::TempHome> home_;
};

[[maybe_unused]] testing::Environment* const private_home =
    testing::AddGlobalTestEnvironment(new PrivateHome);

struct Placement {
    const char* name;
    reflector_model_type model;
    ovx_scene::point3 centre; // head centre at the reference, camera space
    double angle_bound;       // degrees
    double translation_bound; // model units
    double fov = 0.0;         // lens across the 640 columns; 0: the pose code's focal depth
    int spots_lost = 0;       // poses allowed to show fewer than three blobs
};

const Placement placements[] = {
    {"Cap", ovx_scene::default_cap(), {0, -150, 1500}, 0.25, 5.0},
    {"Clip", ovx_scene::default_clip(), {0, -125, 1300}, 0.4, 7.0},
    // The same placements through a 60 degree webcam lens (focal length 554 instead of 1000): the
    // cap's image is 0.55 times as large, its 10 mm reflectors light 4 .. 8 pixels instead of
    // 10 .. 24, and at 192 of the cap's 22113 poses (the first at yaw -30, roll -10, 50 units
    // sideways and farther off) one spot falls below the 4-pixel blob minimum. The centre bias of
    // the threshold weighs more against the smaller image: worst 0.63 degrees and 11.3 units for
    // the cap, 0.74 degrees and 14.2 units for the clip.
    {"Cap60", ovx_scene::default_cap(), {0, -150, 1500}, 0.7, 12.5, 60.0, 200},
    {"Clip60", ovx_scene::default_clip(), {0, -125, 1300}, 0.85, 15.5, 60.0, 0},
};

// gtest prints parameters of failing tests; the name says all.
void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.name;
}

ovx_scene::scene scene_for(const Placement& p) {
    ovx_scene::scene s;
    if (p.fov > 0.0)
        s.camera = ovx_scene::lens(width, height, p.fov);
    s.model = p.model;
    s.reference.center = p.centre;
    s.spot_radius = reflector_radius;
    return s;
}

// The pose of sorted blobs as the tracking pipeline computes it: brought from the lens's focal
// length to the pose code's depth first.
bool pose_through_lens(const Placement& p, bloblist_type bl, pose_t* out, bool centering) {
    const double k = ovx_int_blob_scale(p.fov, width);
    std::array<blob_type, 3> at_depth{};
    for (unsigned i = 0; i < 3 && i < bl.num_blobs; ++i)
        at_depth[i] = {static_cast<float>(bl.blobs[i].x * k), static_cast<float>(bl.blobs[i].y * k),
                       bl.blobs[i].score};
    return ovx_int_pose_process_blobs({bl.num_blobs, at_depth.data()}, out, centering);
}

template <class Visit> void for_each_grid_pose(Visit&& visit) {
    for (int p = -20; p <= 20; p += 5)
        for (int y = -30; y <= 30; y += 5)
            for (int r = -15; r <= 15; r += 5)
                for (int tx = -50; tx <= 50; tx += 50)
                    for (int ty = -50; ty <= 50; ty += 50)
                        for (int tz = -50; tz <= 50; tz += 50)
                            visit(ovx_scene::head_pose{double(p), double(y), double(r), double(tx),
                                                       double(ty), double(tz)});
}

std::string describe(const ovx_scene::head_pose& hp) {
    std::ostringstream out;
    out << "pitch " << hp.pitch << " yaw " << hp.yaw << " roll " << hp.roll << " t (" << hp.tx
        << ", " << hp.ty << ", " << hp.tz << ")";
    return out.str();
}

double angle_error(const pose_t& out, const ovx_scene::head_pose& hp) {
    return std::max({std::fabs(out.pitch - hp.pitch), std::fabs(out.yaw - hp.yaw),
                     std::fabs(out.roll - hp.roll)});
}

double translation_error(const pose_t& out, const ovx_scene::head_pose& hp) {
    return std::max(
        {std::fabs(out.tx - hp.tx), std::fabs(out.ty - hp.ty), std::fabs(out.tz - hp.tz)});
}

// Nearest distance, in pixels, of a spot's disc to the image border; negative when it is cut.
double border_clearance(const ovx_scene::projection& pr) {
    double clearance = 1e9;
    for (unsigned i = 0; i < pr.count; ++i) {
        const ovx_scene::pixel& px = pr.pixels[i];
        clearance = std::min({clearance, px.column - px.radius, (width - 1) - px.column - px.radius,
                              px.line - px.radius, (height - 1) - px.line - px.radius});
    }
    return clearance;
}

// Worst distance between the blobs and the model-ordered projection, pixels.
double order_error(const blob_type* blobs, const ovx_scene::projection& pr) {
    double worst = 0;
    for (unsigned i = 0; i < 3; ++i)
        worst = std::max(worst, std::hypot(double{blobs[i].x} - pr.blobs[i].x,
                                           double{blobs[i].y} - pr.blobs[i].y));
    return worst;
}

// The camera: renders what the projection shows and extracts its blobs, one frame per call.
class BitmapCamera {
  public:
    BitmapCamera() : bitmap_(size_t{width} * height) {
        ovx_int_prepare_for_processing(width, height);
    }
    ~BitmapCamera() { ovx_int_cleanup_after_processing(); }
    BitmapCamera(const BitmapCamera&) = delete;
    BitmapCamera& operator=(const BitmapCamera&) = delete;

    // The frame's blobs (count in num_blobs, up to room); they stay valid until the next call.
    bloblist_type shoot(const ovx_scene::projection& pr) {
        std::array<ovx_scene::Spot, 3> spots{};
        for (unsigned i = 0; i < pr.count; ++i)
            spots[i] = {ovx_scene::centre_x(pr.pixels[i].column, width),
                        ovx_scene::centre_y(pr.pixels[i].line, height), pr.pixels[i].radius, 255};
        ovx_scene::render_spots(spots.data(), pr.count, width, height, bitmap_.data());
        // Everything outside the spots' boxes is 0 already; thresholding only the boxes keeps the
        // grid fast enough for the sanitizer builds.
        for (unsigned i = 0; i < pr.count; ++i)
            apply_threshold(pr.pixels[i]);
        image_t img{int{width}, int{height}, bitmap_.data(), 1.0f};
        ovx_int_to_stripes(&img);
        bloblist_type bl{0, storage_.data()};
        ovx_int_stripes_to_blobs(int{room}, &bl, min_points, max_points, &img);
        return bl;
    }

  private:
    void apply_threshold(const ovx_scene::pixel& px) {
        const long c0 = std::max(0L, long(std::floor(px.column - px.radius)) - 1);
        const long c1 = std::min(long{width} - 1, long(std::ceil(px.column + px.radius)) + 1);
        const long l0 = std::max(0L, long(std::floor(px.line - px.radius)) - 1);
        const long l1 = std::min(long{height} - 1, long(std::ceil(px.line + px.radius)) + 1);
        for (long l = l0; l <= l1; ++l)
            for (long c = c0; c <= c1; ++c) {
                uint8_t& v = bitmap_[size_t(l) * width + size_t(c)];
                if (v <= threshold)
                    v = 0;
            }
    }

    std::vector<uint8_t> bitmap_;
    std::array<blob_type, room> storage_{};
};

class BitmapGrid : public testing::TestWithParam<Placement> {};

// The placement is chosen so that any error the bitmap test finds belongs to the image chain:
// every spot lies wholly inside the image over the grid, and the exact projected blobs are sorted
// into model order and give the exact pose.
TEST_P(BitmapGrid, PlacementKeepsSpotsInViewAndIdealBlobsExact) {
    const ovx_scene::scene s = scene_for(GetParam());
    ASSERT_TRUE(ovx_int_pose_init(s.model));
    pose_t reference{};
    auto ref = ovx_scene::project(s, {});
    ASSERT_TRUE(pose_through_lens(GetParam(), ref.bloblist(), &reference, true));
    int poses = 0, hidden = 0, misordered = 0, inexact = 0;
    double clearance = 1e9;
    std::string tightest;
    for_each_grid_pose([&](const ovx_scene::head_pose& hp) {
        ++poses;
        auto pr = ovx_scene::project(s, hp);
        if (!pr.visible)
            ++hidden;
        const double c = border_clearance(pr);
        if (c < clearance) {
            clearance = c;
            tightest = describe(hp);
        }
        std::array<blob_type, 3> sorted = pr.blobs;
        ovx_int_pose_sort_blobs({3, sorted.data()});
        if (order_error(sorted.data(), pr) > 0)
            ++misordered;
        pose_t out{};
        if (!pose_through_lens(GetParam(), pr.bloblist(), &out, false) ||
            angle_error(out, hp) > 0.01 || translation_error(out, hp) > 0.01)
            ++inexact;
    });
    EXPECT_EQ(poses, 9 * 13 * 7 * 27);
    EXPECT_EQ(hidden, 0);
    EXPECT_GT(clearance, 1.0) << "a spot comes within a pixel of the border at " << tightest;
    EXPECT_EQ(misordered, 0);
    EXPECT_EQ(inexact, 0);
    RecordProperty("border_clearance_px", std::to_string(clearance));
}

TEST_P(BitmapGrid, PoseFromRenderedBitmapsWithinMeasuredBounds) {
    const Placement& placement = GetParam();
    const ovx_scene::scene s = scene_for(placement);
    BitmapCamera camera;
    ASSERT_TRUE(ovx_int_pose_init(s.model));

    // Recentring on the reference as the user does: from its own rendered frame.
    bloblist_type ref = camera.shoot(ovx_scene::project(s, {}));
    ASSERT_EQ(ref.num_blobs, 3u);
    ovx_int_pose_sort_blobs(ref);
    pose_t reference{};
    ASSERT_TRUE(pose_through_lens(placement, ref, &reference, true));

    int poses = 0, wrong_count = 0, misordered = 0, no_pose = 0;
    double worst_angle = 0, worst_translation = 0, worst_centre = 0;
    unsigned fewest_points = ~0u, most_points = 0;
    std::string worst_angle_at, worst_translation_at, first_drop;
    for_each_grid_pose([&](const ovx_scene::head_pose& hp) {
        ++poses;
        const auto pr = ovx_scene::project(s, hp);
        bloblist_type bl = camera.shoot(pr);
        if (bl.num_blobs != 3) {
            if (wrong_count++ == 0)
                first_drop = describe(hp) + ": " + std::to_string(bl.num_blobs) + " blobs";
            return;
        }
        for (unsigned i = 0; i < 3; ++i) {
            fewest_points = std::min(fewest_points, bl.blobs[i].score);
            most_points = std::max(most_points, bl.blobs[i].score);
        }
        ovx_int_pose_sort_blobs(bl);
        const double centre = order_error(bl.blobs, pr);
        worst_centre = std::max(worst_centre, centre);
        if (centre > 0.5)
            ++misordered;
        pose_t out{};
        if (!pose_through_lens(placement, bl, &out, false)) {
            if (no_pose++ == 0 && first_drop.empty())
                first_drop = describe(hp) + ": no pose";
            return;
        }
        const double ea = angle_error(out, hp);
        const double et = translation_error(out, hp);
        if (ea > worst_angle) {
            worst_angle = ea;
            worst_angle_at = describe(hp);
        }
        if (et > worst_translation) {
            worst_translation = et;
            worst_translation_at = describe(hp);
        }
    });

    EXPECT_EQ(poses, 9 * 13 * 7 * 27);
    EXPECT_LE(wrong_count, placement.spots_lost) << "first at " << first_drop;
    EXPECT_EQ(no_pose, 0) << "first at " << first_drop;
    RecordProperty("poses_without_three_blobs", std::to_string(wrong_count));
    EXPECT_EQ(misordered, 0);
    EXPECT_LT(worst_angle, placement.angle_bound) << "at " << worst_angle_at;
    EXPECT_LT(worst_translation, placement.translation_bound) << "at " << worst_translation_at;
    RecordProperty("worst_angle_deg", std::to_string(worst_angle));
    RecordProperty("worst_translation", std::to_string(worst_translation));
    RecordProperty("worst_centre_px", std::to_string(worst_centre));
    RecordProperty("blob_points",
                   std::to_string(fewest_points) + ".." + std::to_string(most_points));
}

INSTANTIATE_TEST_SUITE_P(CapAndClip, BitmapGrid, testing::ValuesIn(placements),
                         [](const testing::TestParamInfo<Placement>& param_info) {
                             return std::string(param_info.param.name);
                         });

} // namespace
