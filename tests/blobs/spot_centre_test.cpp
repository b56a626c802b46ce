// Rendered infrared spots at known sub-pixel positions come back as blobs at those positions.
// This ties the centre convention of blob extraction to the one of the synthetic scene, which the
// tracking tests rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/scene/render.h"
#include "tests/blobs/blob_test_support.h"

namespace blobs_test {
namespace {

// Largest centre error measured over the sweep below: 0.0103 px (radius 3; 8-bit rounding of the
// profile). A sign or half-pixel slip in the convention would be off by 0.5 px or more.
constexpr double centre_tolerance = 0.015;

class SpotCentres : public BlobModule, public testing::WithParamInterface<double> {};

TEST_P(SpotCentres, ComeBackWithinTolerance) {
    constexpr unsigned w = 96, h = 64;
    const double radius = GetParam();
    prepare(w, h);
    double worst = 0.0;
    for (double fx = 0.0; fx < 1.0; fx += 0.125) {
        for (double fy = 0.0; fy < 1.0; fy += 0.2) {
            // Three spots spread over the image, left to right and at different heights; the
            // sub-pixel part moves all three together.
            const std::vector<ovx_scene::Spot> spots = {
                {30.0 + fx, 12.0 + fy, radius, 255},
                {-1.0 + fx, -15.0 + fy, radius, 180},
                {-28.0 + fx, 5.0 + fy, radius, 230},
            };
            std::vector<uint8_t> px = ovx_scene::render_spots(spots, w, h);
            image_t img{static_cast<int>(w), static_cast<int>(h), px.data(), 1.0f};
            ovx_int_to_stripes(&img);
            Blobs blobs;
            ASSERT_EQ(ovx_int_stripes_to_blobs(3, &blobs.list, 3, 10000, &img), 0);
            ASSERT_EQ(blobs.count(), 3u) << "fx " << fx << " fy " << fy;
            // Regions finish top to bottom here: first spot (top), third, second.
            const ovx_scene::Spot* expected[] = {&spots[0], &spots[2], &spots[1]};
            for (unsigned i = 0; i < 3; ++i) {
                const double ex = std::abs(blobs[i].x - expected[i]->x);
                const double ey = std::abs(blobs[i].y - expected[i]->y);
                worst = std::max({worst, ex, ey});
                EXPECT_LT(ex, centre_tolerance) << "spot " << i << " fx " << fx << " fy " << fy;
                EXPECT_LT(ey, centre_tolerance) << "spot " << i << " fx " << fx << " fy " << fy;
            }
        }
    }
    RecordProperty("worst_centre_error_px", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Radii, SpotCentres, testing::Values(2.0, 3.0, 4.5, 8.0));

TEST(RenderedSpots, AxisSensesFollowTheBlobConvention) {
    // Positive x is left of the centre column, positive y above the centre line.
    constexpr unsigned w = 21, h = 11; // centre column 10, line 5
    const std::vector<uint8_t> px = ovx_scene::render_spots({{4.0, 3.0, 1.0, 200}}, w, h);
    EXPECT_EQ(px[2 * w + 6], 200) << "brightest pixel at column 6, line 2";
    EXPECT_EQ(px[5 * w + 10], 0) << "centre stays dark";
    EXPECT_EQ(px[8 * w + 14], 0) << "mirror position stays dark";
}

TEST(RenderedSpots, HotPixelsAreIsolatedAndAvoidSpots) {
    constexpr unsigned w = 64, h = 48;
    std::vector<uint8_t> px = ovx_scene::render_spots({{0.0, 0.0, 6.0, 255}}, w, h);
    const std::vector<uint8_t> spot_only = px;
    EXPECT_EQ(ovx_scene::add_hot_pixels(40, 3, 77, w, h, px.data()), 40u);
    unsigned hot = 0;
    for (unsigned l = 0; l < h; ++l)
        for (unsigned c = 0; c < w; ++c) {
            if (px[l * w + c] != 77)
                continue;
            ++hot;
            EXPECT_EQ(spot_only[l * w + c], 0) << "hot pixel on the spot";
            // Its own region: no lit neighbour, neither spot nor another hot pixel.
            for (unsigned y = (l ? l - 1 : 0); y <= std::min(h - 1, l + 1); ++y)
                for (unsigned x = (c ? c - 1 : 0); x <= std::min(w - 1, c + 1); ++x)
                    if (x != c || y != l) {
                        EXPECT_EQ(px[y * w + x], 0) << "lit neighbour of " << c << "," << l;
                    }
        }
    EXPECT_EQ(hot, 40u);
}

} // namespace
} // namespace blobs_test
