// Joining stripes into regions and regions into blobs: connectivity, sums, size limits, the order
// in which regions are reported, and the centre convention.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/blobs/blob_test_support.h"

namespace blobs_test {
namespace {

class Regions : public BlobModule {
  protected:
    // Extracts up to `room` blobs of [min, max] pixels from an art image.
    Blobs extract(ArtImage& art, size_t room = 3, int min_pts = 1, int max_pts = 10000) {
        prepare(art.img.w, art.img.h);
        ovx_int_to_stripes(&art.img);
        Blobs blobs(room);
        EXPECT_EQ(ovx_int_stripes_to_blobs(static_cast<int>(room), &blobs.list, min_pts, max_pts,
                                           &art.img),
                  0);
        return blobs;
    }
};

TEST_F(Regions, DarkFrameGivesNoBlobs) {
    ArtImage art({"......", "......", "......"});
    EXPECT_EQ(extract(art).count(), 0u);
}

TEST_F(Regions, SingleLitPixelIsABlobAtItsOwnPosition) {
    // 5 x 3 image: the centre is column 2, line 1; the pixel at column 0, line 0 lies two columns
    // left of it and one line up, which are the positive directions.
    ArtImage art({"7....", ".....", "....."});
    Blobs blobs = extract(art);
    ASSERT_EQ(blobs.count(), 1u);
    EXPECT_FLOAT_EQ(blobs[0].x, 2.0f);
    EXPECT_FLOAT_EQ(blobs[0].y, 1.0f);
    EXPECT_EQ(blobs[0].score, 1u);
}

struct Connectivity {
    const char* name;
    std::vector<const char*> art;
    std::vector<unsigned> scores; // in reporting order
};

void PrintTo(const Connectivity& c, std::ostream* os) {
    *os << c.name;
}

class RegionShapes : public Regions, public testing::WithParamInterface<Connectivity> {};

TEST_P(RegionShapes, JoinAndSplitAsConnected) {
    ArtImage art(GetParam().art);
    Blobs blobs = extract(art, 8);
    ASSERT_EQ(blobs.count(), GetParam().scores.size());
    for (size_t i = 0; i < GetParam().scores.size(); ++i)
        EXPECT_EQ(blobs[i].score, GetParam().scores[i]) << "blob " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RegionShapes,
    testing::Values(
        Connectivity{"DiagonalNeighboursJoin", {"#...", ".#..", "...."}, {2}},
        Connectivity{"AntiDiagonalNeighboursJoin", {"..#.", ".#..", "...."}, {2}},
        Connectivity{"TwoRunsOnOneLineStaySeparate", {"##.##", ".....", "....."}, {2, 2}},
        Connectivity{"RunsOfOneLineJoinThroughTheLineBelow", {"##.##", ".###.", "....."}, {7}},
        Connectivity{"UShapeIsOneRegion", {"#...#", "#...#", "#####"}, {9}},
        Connectivity{"EmptyLineSplitsARegion", {".##.", "....", ".##."}, {2, 2}},
        Connectivity{"TwoColumnsApartStaySeparate", {"#.#", "#.#", "#.#"}, {3, 3}},
        Connectivity{"RunAtTheRightEdgeEndsWithTheLine", {"..##", "..##", "...."}, {4}},
        Connectivity{"ZShapeMergesThreeRuns", {"##...", ".#.##", ".###."}, {8}}),
    [](const testing::TestParamInfo<Connectivity>& p) { return std::string(p.param.name); });

TEST_F(Regions, UShapeSumsAreTheTotalsOfBothArms) {
    // Weights differ per arm so that a lost arm moves the centre. Left arm: 3 pixels of 2 at
    // column 0; right arm: 3 of 6 at column 4; bottom: columns 1-3 of 4 on line 2, plus the arms'
    // bottom pixels. Totals: weight 2*3 + 6*3 + 4*3 = 36; x: 0*6 + 4*18 + (1+2+3)*4 = 96;
    // y: 2*(0+1+2) + 6*(0+1+2) + 4*2*3 = 48.
    ArtImage art({"2...6", "2...6", "24446"});
    Blobs blobs = extract(art);
    ASSERT_EQ(blobs.count(), 1u);
    EXPECT_EQ(blobs[0].score, 9u);
    EXPECT_FLOAT_EQ(blobs[0].x, 2.0f - 96.0f / 36.0f);
    EXPECT_FLOAT_EQ(blobs[0].y, 1.0f - 48.0f / 36.0f);
}

TEST_F(Regions, CentreIsWeightedByGreyValue) {
    // One run of values 1 and 3: x centre at column 0.75, so 1.25 px left of the centre 2.
    ArtImage art({"13...", ".....", "....."});
    Blobs blobs = extract(art);
    ASSERT_EQ(blobs.count(), 1u);
    EXPECT_FLOAT_EQ(blobs[0].x, 1.25f);
    EXPECT_EQ(blobs[0].score, 2u);
}

struct SizeLimit {
    int min_pts;
    int max_pts;
    std::vector<unsigned> scores;
};

void PrintTo(const SizeLimit& c, std::ostream* os) {
    *os << "[" << c.min_pts << ", " << c.max_pts << "]";
}

class SizeLimits : public Regions, public testing::WithParamInterface<SizeLimit> {};

TEST_P(SizeLimits, BothBoundsAreInclusive) {
    // Regions of 2, 3 and 4 pixels, finished in that order.
    ArtImage art({"##.###.####", "...........", "..........."});
    Blobs blobs = extract(art, 3, GetParam().min_pts, GetParam().max_pts);
    ASSERT_EQ(blobs.count(), GetParam().scores.size());
    for (size_t i = 0; i < GetParam().scores.size(); ++i)
        EXPECT_EQ(blobs[i].score, GetParam().scores[i]);
}

INSTANTIATE_TEST_SUITE_P(Bounds, SizeLimits,
                         testing::Values(SizeLimit{3, 3, {3}}, SizeLimit{2, 4, {2, 3, 4}},
                                         SizeLimit{3, 4, {3, 4}}, SizeLimit{2, 3, {2, 3}},
                                         SizeLimit{4, 2, {}}, SizeLimit{5, 100, {}}));

TEST_F(Regions, RejectedRegionsDoNotTakeASlot) {
    // Four regions of sizes 1, 3, 1, 3; with min 2 the two 3-pixel ones fill slots 0 and 1.
    ArtImage art({"#.###.#.###"});
    Blobs blobs = extract(art, 3, 2, 10);
    ASSERT_EQ(blobs.count(), 2u);
    EXPECT_EQ(blobs[0].score, 3u);
    EXPECT_EQ(blobs[1].score, 3u);
    EXPECT_EQ(blobs[2].score, 12345u) << "third slot must stay untouched";
}

TEST_F(Regions, SurplusRegionsAreDroppedInFinishingOrder) {
    // Regions finish when the line after the line following their last stripe begins, or at the
    // end of the frame. Here: B (lines 0-1) when line 3 begins, C and D (line 3) when line 4
    // begins, left to right, then A and E at the end. The first three are kept as they come, not
    // by size: A is by far the largest and still misses out.
    ArtImage art({
        "##........##........", // A, B
        "##.........#........", // A, B
        "##..................", // A
        "##.......#.......#..", // A, C, D
        "##..................", // A
        "##.................#", // A, E
    });
    Blobs blobs = extract(art, 3);
    ASSERT_EQ(blobs.count(), 3u);
    EXPECT_EQ(blobs[0].score, 3u); // B
    EXPECT_EQ(blobs[1].score, 1u); // C
    EXPECT_EQ(blobs[2].score, 1u); // D
    EXPECT_FLOAT_EQ(blobs[1].x, 9.5f - 9.0f);
    EXPECT_FLOAT_EQ(blobs[2].x, 9.5f - 17.0f);
}

TEST_F(Regions, AllFiveRegionsInFinishingOrderWhenThereIsRoom) {
    ArtImage art({
        "##........##........",
        "##.........#........",
        "##..................",
        "##.......#.......#..",
        "##..................",
        "##.................#",
    });
    Blobs blobs = extract(art, 8);
    ASSERT_EQ(blobs.count(), 5u);
    const unsigned scores[] = {3, 1, 1, 12, 1};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(blobs[i].score, scores[i]) << "blob " << i;
}

TEST_F(Regions, RatioTwoMapsHalfColumnsToPixels) {
    // 400 x 300 image in half columns: a region centred on stripe x 400, line 149.5.
    image_t img{400, 300, nullptr, 2.0f};
    prepare(400, 300);
    add(149, 399, 401, img);
    add(150, 399, 401, img);
    Blobs blobs;
    ASSERT_EQ(ovx_int_stripes_to_blobs(3, &blobs.list, 1, 100, &img), 0);
    ASSERT_EQ(blobs.count(), 1u);
    EXPECT_FLOAT_EQ(blobs[0].x, -0.5f);
    EXPECT_FLOAT_EQ(blobs[0].y, 0.0f);
    EXPECT_EQ(blobs[0].score, 6u);
}

TEST_F(Regions, DecodedStripeSumsAreUsedAsGiven) {
    // A decoder supplies its own weights: run x 10..12 weighing 1, 2, 5 -> sum 8,
    // sum_x = 0*1 + 1*2 + 2*5 = 12, so X = 10 + 12 / 8 = 11.5.
    image_t img{32, 8, nullptr, 1.0f};
    prepare(32, 8);
    stripe_t s{3, 10, 12, 12, 8, 3};
    ASSERT_TRUE(ovx_int_add_stripe(&s, &img));
    Blobs blobs;
    ovx_int_stripes_to_blobs(3, &blobs.list, 1, 100, &img);
    ASSERT_EQ(blobs.count(), 1u);
    EXPECT_FLOAT_EQ(blobs[0].x, 15.5f - 11.5f);
    EXPECT_FLOAT_EQ(blobs[0].y, 3.5f - 3.0f);
}

TEST_F(Regions, LineNumberGoingBackStartsNewRegions) {
    image_t img{32, 16, nullptr, 1.0f};
    prepare(32, 16);
    add(5, 4, 6, img);
    add(6, 4, 6, img);
    add(4, 4, 6, img); // overlaps in x but comes out of order: not joined
    Blobs blobs;
    ovx_int_stripes_to_blobs(3, &blobs.list, 1, 100, &img);
    ASSERT_EQ(blobs.count(), 2u);
    EXPECT_EQ(blobs[0].score, 6u);
    EXPECT_EQ(blobs[1].score, 3u);
}

TEST_F(Regions, StateIsCleanForTheNextFrame) {
    ArtImage first({"##..", "##..", "...."});
    Blobs a = extract(first);
    ASSERT_EQ(a.count(), 1u);
    // The next frame starts at line 0 again; nothing of the first frame may leak into it.
    ArtImage second({"...#", "....", "...."});
    ovx_int_to_stripes(&second.img);
    Blobs b;
    ovx_int_stripes_to_blobs(3, &b.list, 1, 100, &second.img);
    ASSERT_EQ(b.count(), 1u);
    EXPECT_EQ(b[0].score, 1u);
    EXPECT_FLOAT_EQ(b[0].x, 1.5f - 3.0f);
}

TEST_F(Regions, WeightlessRegionGivesNoBlob) {
    // Only corrupt camera data can carry a run of zero weight; it has no centre to report.
    image_t img{32, 8, nullptr, 1.0f};
    prepare(32, 8);
    stripe_t s{2, 3, 5, 0, 0, 3};
    ovx_int_add_stripe(&s, &img);
    Blobs blobs;
    ovx_int_stripes_to_blobs(3, &blobs.list, 0, 100, &img);
    EXPECT_EQ(blobs.count(), 0u);
}

TEST_F(Regions, PreparingAgainKeepsTheFirstWidthUntilCleanup) {
    // A line holds w / 2 + 1 stripes of the first preparation: 3 for width 4.
    image_t img{64, 4, nullptr, 1.0f};
    const auto six_stripes_on_one_line = [&img] {
        for (uint32_t x = 0; x < 12; x += 2)
            add(0, x, x, img);
        Blobs blobs(8);
        ovx_int_stripes_to_blobs(8, &blobs.list, 1, 100, &img);
        return blobs.count();
    };
    prepare(4, 4);
    prepare(64, 4);
    EXPECT_EQ(six_stripes_on_one_line(), 3u);
    ovx_int_cleanup_after_processing();
    prepare(64, 4);
    EXPECT_EQ(six_stripes_on_one_line(), 6u);
}

TEST_F(Regions, WideFrameWithManySmallRegions) {
    // Lit pixels on every other column of every other line: the most regions a frame can have.
    // Exercises the growth of the finished list across many regions.
    constexpr int w = 64, h = 32;
    std::vector<uint8_t> px(w * h, 0);
    for (int l = 0; l < h; l += 2)
        for (int c = 0; c < w; c += 2)
            px[l * w + c] = 9;
    image_t img{w, h, px.data(), 1.0f};
    prepare(w, h);
    ovx_int_to_stripes(&img);
    Blobs blobs(600);
    ovx_int_stripes_to_blobs(600, &blobs.list, 1, 1, &img);
    EXPECT_EQ(blobs.count(), 512u);
}

} // namespace
} // namespace blobs_test
