// Cutting bitmaps into stripes: the run fields, runs placed across the word and block boundaries
// of the fast dark-pixel skip, and agreement with a pixel-by-pixel scan on random images.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "core/blobs/stripe_scan.h"

namespace {

using Stripes = std::vector<stripe_t>;

bool same(const stripe_t& a, const stripe_t& b) {
    return std::tie(a.vline, a.hstart, a.hstop, a.sum_x, a.sum, a.points) ==
           std::tie(b.vline, b.hstart, b.hstop, b.sum_x, b.sum, b.points);
}

Stripes scan(const std::vector<uint8_t>& px, uint32_t w, uint32_t h) {
    Stripes out;
    ovx_blobs::scan_bitmap(px.data(), w, h, [&out](const stripe_t& s) { out.push_back(s); });
    return out;
}

// The obvious scan, one pixel at a time, weights summed directly from their definition.
Stripes reference_scan(const std::vector<uint8_t>& px, uint32_t w, uint32_t h) {
    Stripes out;
    for (uint32_t l = 0; l < h; ++l) {
        for (uint32_t x = 0; x < w;) {
            if (px[l * w + x] == 0) {
                ++x;
                continue;
            }
            stripe_t s{l, x, x, 0, 0, 0};
            for (; x < w && px[l * w + x] != 0; ++x) {
                s.hstop = x;
                s.sum += px[l * w + x];
                s.sum_x += (x - s.hstart) * px[l * w + x];
                ++s.points;
            }
            out.push_back(s);
        }
    }
    return out;
}

void expect_same(const Stripes& got, const Stripes& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same(got[i], want[i]))
            << "stripe " << i << ": got line " << got[i].vline << " x " << got[i].hstart << ".."
            << got[i].hstop << " sum " << got[i].sum << " sum_x " << got[i].sum_x << " points "
            << got[i].points << ", want x " << want[i].hstart << ".." << want[i].hstop;
}

TEST(StripeScan, SingleLitPixel) {
    std::vector<uint8_t> px(40 * 2, 0);
    px[40 + 37] = 99;
    const Stripes s = scan(px, 40, 2);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(same(s[0], stripe_t{1, 37, 37, 0, 99, 1}));
}

TEST(StripeScan, RunWeightsGrowWithDistanceFromItsStart) {
    // Values 10, 20, 30 at x 5..7: sum_x = 0*10 + 1*20 + 2*30.
    std::vector<uint8_t> px(12, 0);
    px[5] = 10, px[6] = 20, px[7] = 30;
    const Stripes s = scan(px, 12, 1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(same(s[0], stripe_t{0, 5, 7, 80, 60, 3}));
}

TEST(StripeScan, RunsAroundSkipBoundaries) {
    // Runs starting, ending and lying at every offset around the 8- and 32-byte steps, on widths
    // that are and are not multiples of them, including a run ending at the line's last pixel.
    for (uint32_t w : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 64u, 70u}) {
        for (uint32_t start = 0; start < w; ++start) {
            for (uint32_t len : {1u, 2u, 9u, 40u}) {
                std::vector<uint8_t> px(w * 2, 0);
                for (uint32_t x = start; x < std::min(w, start + len); ++x)
                    px[w + x] = static_cast<uint8_t>(1 + x % 250);
                SCOPED_TRACE(testing::Message()
                             << "w " << w << " start " << start << " len " << len);
                expect_same(scan(px, w, 2), reference_scan(px, w, 2));
            }
        }
    }
}

TEST(StripeScan, MatchesPixelByPixelScanOnRandomImages) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const uint32_t w = 1 + rng() % 97;
        const uint32_t h = 1 + rng() % 9;
        const unsigned density = rng() % 100; // percent lit, from nearly dark to nearly full
        std::vector<uint8_t> px(w * h);
        for (auto& p : px)
            p = (rng() % 100 < density) ? static_cast<uint8_t>(1 + rng() % 255) : 0;
        SCOPED_TRACE(testing::Message() << "round " << round << " w " << w << " h " << h);
        expect_same(scan(px, w, h), reference_scan(px, w, h));
    }
}

TEST(StripeScan, FullWhiteLineIsOneRunWithExactSums) {
    constexpr uint32_t w = 1920;
    std::vector<uint8_t> px(w, 255);
    const Stripes s = scan(px, w, 1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].points, w);
    EXPECT_EQ(s[0].sum, 255u * w);
    EXPECT_EQ(s[0].sum_x, 255u * (w - 1) * w / 2);
}

} // namespace
