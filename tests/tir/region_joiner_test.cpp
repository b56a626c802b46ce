// The region joiner as the TrackIR decoder feeds it: stripes of a line in whatever order the
// camera sends them (right to left too), checked against a reference joiner written here from
// the rules alone: which regions come out, with what sums, and in which order they finish.
//
// Finishing order: a region is finished when the line after its last line has been left
// (the first stripe two lines below it arrives, or a gap in the lines, or the frame's end), in
// the order in which its line's stripes arrived; when the frame ends (or skips lines) right
// after a region's last line, the regions of the line above finish first, then those of the last
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "core/blobs/regions.h"

namespace {

using ovx_blobs::RegionJoiner;
using ovx_blobs::RegionSums;

struct Stripe {
    uint32_t line;
    uint32_t x1;
    uint32_t x2;
    uint32_t sum; // weight of the stripe
};

stripe_t to_stripe(const Stripe& s) {
    const uint32_t n = s.x2 - s.x1 + 1;
    // An offset sum as for a stripe of even weights (rounded down: any value will do).
    return stripe_t{s.line, s.x1, s.x2, s.sum * (n - 1) / 2, s.sum, n};
}

// A frame: its stripes in the order they are fed; lines never go back.
using Frame = std::vector<Stripe>;

struct Expected {
    double sum_x;
    double sum_y;
    int64_t sum;
    int64_t points;
};

// Union-find over the frame's stripes, 8-connected between lines that follow each other.
std::vector<Expected> reference(const Frame& f) {
    const size_t n = f.size();
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), size_t{0});
    auto root = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < a; ++b)
            if (f[b].line + 1 == f[a].line && int64_t{f[b].x2} >= int64_t{f[a].x1} - 1 &&
                int64_t{f[a].x2} + 1 >= int64_t{f[b].x1})
                parent[root(a)] = root(b);

    // The lines in feeding order, each with its position.
    std::vector<uint32_t> lines;
    for (const auto& s : f)
        if (lines.empty() || lines.back() != s.line)
            lines.push_back(s.line);
    auto index_of_line = [&](uint32_t line) {
        return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    };
    auto has_line = [&](uint32_t line) { return index_of_line(line) < lines.size(); };

    struct Region {
        Expected sums{0, 0, 0, 0};
        uint32_t last_line = 0;
        size_t first_entry_in_last_line = 0; // feeding position of its first stripe there
        bool seen = false;
    };
    std::vector<Region> regions(n);
    for (size_t i = 0; i < n; ++i) {
        Region& r = regions[root(i)];
        const stripe_t s = to_stripe(f[i]);
        r.sums.sum_x += double(s.sum) * s.hstart + s.sum_x;
        r.sums.sum_y += double(s.sum) * s.vline;
        r.sums.sum += s.sum;
        r.sums.points += s.points;
        if (!r.seen || s.vline > r.last_line) {
            r.last_line = s.vline;
            r.first_entry_in_last_line = i;
        }
        r.seen = true;
    }
    using Key = std::tuple<size_t, int, size_t>;
    std::vector<std::pair<Key, Expected>> order;
    for (const auto& r : regions) {
        if (!r.seen)
            continue;
        const bool line_below = has_line(r.last_line + 1);
        const Key key{index_of_line(r.last_line + (line_below ? 1 : 0)), line_below ? 0 : 1,
                      r.first_entry_in_last_line};
        order.emplace_back(key, r.sums);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Expected> out;
    for (const auto& o : order)
        out.push_back(o.second);
    return out;
}

constexpr int kWidth = 96;

std::vector<Expected> joined(RegionJoiner& joiner, const Frame& f) {
    joiner.clear_finished();
    for (const auto& s : f) {
        const stripe_t st = to_stripe(s);
        EXPECT_EQ(joiner.add(st), RegionJoiner::Added::joined);
    }
    joiner.end_frame();
    std::vector<Expected> out;
    for (size_t i = 0; i < joiner.finished_count(); ++i) {
        const RegionSums& r = joiner.finished()[i];
        out.push_back({r.sum_x, r.sum_y, r.sum, r.points});
    }
    return out;
}

void expect_same(const std::vector<Expected>& got, const std::vector<Expected>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sum_x, want[i].sum_x) << what << ", region " << i;
        EXPECT_EQ(got[i].sum_y, want[i].sum_y) << what << ", region " << i;
        EXPECT_EQ(got[i].sum, want[i].sum) << what << ", region " << i;
        EXPECT_EQ(got[i].points, want[i].points) << what << ", region " << i;
    }
}

struct FrameCase {
    const char* name;
    Frame frame;
    size_t regions;
};

class RegionJoinerTest : public ::testing::Test {
  protected:
    void SetUp() override { joiner_.prepare(kWidth); }
    void TearDown() override { joiner_.release(); }
    RegionJoiner joiner_;
};

TEST_F(RegionJoinerTest, HandMadeFramesMatchTheReference) {
    const std::vector<FrameCase> cases{
        // One line fed right to left: three regions, finished in the order they came.
        {"one line right to left", {{5, 60, 62, 3}, {5, 30, 33, 5}, {5, 0, 2, 7}}, 3},
        // Two lines right to left; the lower right stripe joins the upper right one only.
        {"two lines right to left", {{5, 60, 62, 3}, {5, 30, 33, 5}, {6, 61, 70, 2}, {6, 10, 12, 4}}, 3},
        // A lower stripe bridges two upper regions that came right to left.
        {"bridge under two", {{7, 40, 44, 1}, {7, 20, 24, 2}, {8, 24, 40, 3}}, 1},
        // A region over three lines next to one that ends early: the early one finishes while
        // the long one is still being built, so the current line's entries must survive.
        {"long and short",
         {{1, 50, 52, 2}, {1, 10, 12, 3}, {2, 11, 13, 4}, {3, 12, 14, 5}, {4, 13, 15, 6}},
         2},
        // A gap in the lines ends every open region, those of the upper line first.
        {"gap", {{2, 30, 31, 1}, {2, 5, 6, 1}, {3, 5, 6, 2}, {9, 30, 31, 3}}, 3},
        // A U opened at the top and closed at the bottom, fed right to left.
        {"u shape", {{0, 20, 21, 1}, {0, 2, 3, 1}, {1, 20, 21, 1}, {1, 2, 3, 1}, {2, 3, 20, 1}}, 1},
    };
    for (const auto& c : cases) {
        const auto got = joined(joiner_, c.frame);
        EXPECT_EQ(got.size(), c.regions) << c.name;
        expect_same(got, reference(c.frame), c.name);
    }
}

// The regions of a line fed right to left come out right to left: the order follows the
// stripes, not their positions.
TEST_F(RegionJoinerTest, RegionsOfOneLineFinishInFeedingOrder) {
    const auto got = joined(joiner_, {{4, 70, 71, 1}, {4, 40, 41, 1}, {4, 10, 11, 1}});
    ASSERT_EQ(got.size(), 3U);
    // One pixel of weight 1 at x 70, 40 and 10 (the stripe's own sum_x is 0 for n = 2, w 1).
    EXPECT_EQ(got[0].sum_x, 70.0);
    EXPECT_EQ(got[1].sum_x, 40.0);
    EXPECT_EQ(got[2].sum_x, 10.0);
}

// Frames of random stripes, each line fed in a random order; many frames through one joiner,
// so slots that are lost or reused too early show up as wrong sums (and under AddressSanitizer
// as heap errors).
TEST_F(RegionJoinerTest, RandomFramesInAnyFeedingOrderMatchTheReference) {
    auto draw = [](std::mt19937& g) { return static_cast<uint32_t>(g()); };
    std::mt19937 rng(20261220); // 32-bit draws: every value below fits a uint32_t
    for (int frame_no = 0; frame_no < 3000; ++frame_no) {
        Frame f;
        uint32_t line = draw(rng) % 4;
        const int lines = 1 + static_cast<int>(draw(rng) % 12);
        for (int l = 0; l < lines; ++l) {
            Frame row;
            uint32_t x = draw(rng) % 4;
            while (x + 1 < kWidth && row.size() < 12) {
                const uint32_t len = 1 + draw(rng) % 6;
                const uint32_t x2 = std::min<uint32_t>(x + len - 1, kWidth - 1);
                row.push_back({line, x, x2, 1 + draw(rng) % 9});
                x = x2 + 2 + draw(rng) % 8; // at least one dark pixel between stripes of a line
            }
            switch (draw(rng) % 3) {
            case 0:
                break;
            case 1:
                std::reverse(row.begin(), row.end());
                break;
            default:
                std::shuffle(row.begin(), row.end(), rng);
                break;
            }
            f.insert(f.end(), row.begin(), row.end());
            line += (draw(rng) % 5 == 0) ? 2 + draw(rng) % 3 : 1; // now and then a gap
        }
        const auto got = joined(joiner_, f);
        const auto want = reference(f);
        ASSERT_EQ(got.size(), want.size()) << "frame " << frame_no;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].sum, want[i].sum) << "frame " << frame_no << ", region " << i;
            ASSERT_EQ(got[i].sum_x, want[i].sum_x) << "frame " << frame_no << ", region " << i;
            ASSERT_EQ(got[i].sum_y, want[i].sum_y) << "frame " << frame_no << ", region " << i;
            ASSERT_EQ(got[i].points, want[i].points) << "frame " << frame_no << ", region " << i;
        }
    }
}

} // namespace
