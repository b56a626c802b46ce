// Stripes from a camera are untrusted: whatever their fields say, nothing may be read or written
// outside the line buffers or the bitmap, and the drops are reported once per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "tests/blobs/blob_test_support.h"

namespace blobs_test {
namespace {

constexpr int width = 16;
constexpr int height = 8;

class StripeGuard : public BlobModule {
  protected:
    void SetUp() override {
        bitmap.assign(width * height, 0);
        img = image_t{width, height, bitmap.data(), 1.0f};
        prepare(width, height);
    }
    unsigned end_frame(Blobs& blobs) {
        EXPECT_EQ(ovx_int_stripes_to_blobs(static_cast<int>(blobs.storage.size()), &blobs.list, 1,
                                           1000, &img),
                  0);
        return blobs.count();
    }

    std::vector<uint8_t> bitmap;
    image_t img{};
};

TEST_F(StripeGuard, StripesBeyondALinesCapacityAreDroppedAndReportedOncePerFrame) {
    // Width 16 holds 9 stripes a line. Two lines of 12 stripes each (decoded data can put stripes
    // side by side): the surplus of each line is dropped, the buffers are not overrun (the address
    // sanitizer watches the exact allocation), and the log gets one line for the whole frame.
    LogCapture log;
    for (uint32_t line = 2; line <= 3; ++line)
        for (uint32_t x = 0; x < 12; ++x) {
            stripe_t s = unit_stripe(line, x, x);
            EXPECT_TRUE(ovx_int_add_stripe(&s, &img)) << "decoders expect true";
        }
    Blobs blobs(32);
    // Line 3's first 9 stripes touch line 2's first 9 (and their neighbours), so the 18 accepted
    // stripes join into one region.
    ASSERT_EQ(end_frame(blobs), 1u);
    EXPECT_EQ(blobs[0].score, 18u);
    EXPECT_EQ(log.count("Dropped 6 stripes beyond the 9 a line can hold!"), 1) << log.text();
    EXPECT_EQ(log.count("Dropped"), 1) << log.text();

    // The count starts again with the next frame, and a clean frame logs nothing.
    add(1, 3, 5, img);
    Blobs next(3);
    ASSERT_EQ(end_frame(next), 1u);
    EXPECT_EQ(log.count("Dropped"), 1) << log.text();
}

struct Corrupt {
    const char* name;
    stripe_t stripe;
    float ratio;
};

void PrintTo(const Corrupt& c, std::ostream* os) {
    *os << c.name;
}

class CorruptStripes : public StripeGuard, public testing::WithParamInterface<Corrupt> {};

TEST_P(CorruptStripes, AreRejectedWithoutTouchingAnything) {
    LogCapture log;
    img.ratio = GetParam().ratio;
    add(1, 2, 4, img); // a sound stripe before the corrupt one must survive it
    const std::vector<uint8_t> before = bitmap;
    stripe_t s = GetParam().stripe;
    EXPECT_TRUE(ovx_int_add_stripe(&s, &img));
    EXPECT_EQ(bitmap, before) << "a rejected stripe must not be painted";
    Blobs blobs(4);
    const unsigned n = end_frame(blobs);
    if (img.ratio > 0.0f) {
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(blobs[0].score, 3u);
    }
    EXPECT_EQ(log.count("stripes lying outside the image!"), 1) << log.text();
}

constexpr uint32_t big = std::numeric_limits<uint32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Fields, CorruptStripes,
    testing::Values(
        Corrupt{"LineBelowTheImage", {height, 1, 2, 1, 2, 2}, 1.0f},
        Corrupt{"HugeLine", {big, 1, 2, 1, 2, 2}, 1.0f},
        // The line number the module holds between frames: must not pass as the current line.
        Corrupt{"LineOfTheIdleState", {big - 1, 1, 2, 1, 2, 2}, 1.0f},
        Corrupt{"StopAtTheWidth", {2, 10, width, 1, 2, 2}, 1.0f},
        Corrupt{"HugeStop", {2, 0, big, 1, 2, 2}, 1.0f},
        Corrupt{"HugeStartAndStop", {2, big, big, 0, 1, 1}, 1.0f},
        Corrupt{"InvertedRange", {2, 9, 3, 0, 1, 1}, 1.0f},
        Corrupt{"InvertedFromZero", {2, 1, 0, 0, 1, 1}, 1.0f},
        // In half columns the image is 32 units wide.
        Corrupt{"HalfColumnsPastTheWidth", {2, 20, 2 * width, 1, 2, 2}, 2.0f},
        Corrupt{"ZeroRatio", {2, 1, 2, 1, 2, 2}, 0.0f},
        Corrupt{"NaNRatio", {2, 1, 2, 1, 2, 2}, std::numeric_limits<float>::quiet_NaN()}),
    [](const testing::TestParamInfo<Corrupt>& p) { return std::string(p.param.name); });

TEST_F(StripeGuard, LastUnitOfAHalfColumnImageIsInside) {
    img.ratio = 2.0f;
    add(7, 2 * width - 2, 2 * width - 1, img);
    Blobs blobs;
    ASSERT_EQ(end_frame(blobs), 1u);
    EXPECT_FLOAT_EQ(blobs[0].x, 7.5f - (2 * width - 1.5f) / 2.0f);
}

TEST_F(StripeGuard, StripeOnAnImageWithoutSizeIsRejected) {
    LogCapture log;
    image_t empty{0, 0, nullptr, 1.0f};
    stripe_t s = unit_stripe(0, 0, 0);
    EXPECT_TRUE(ovx_int_add_stripe(&s, &empty));
    Blobs blobs;
    ovx_int_stripes_to_blobs(3, &blobs.list, 1, 10, &empty);
    EXPECT_EQ(blobs.count(), 0u);
    EXPECT_EQ(log.count("Dropped 1 stripes lying outside the image!"), 1) << log.text();
}

TEST_F(StripeGuard, SizeRangeDoesNotOverflowOnHugeDecodedCounts) {
    // Points near the top of the unsigned range on every line must not wrap into a small count
    // that passes the size test.
    for (uint32_t line = 0; line < 4; ++line) {
        stripe_t s{line, 0, 3, 0, 4, 0x7fffffffu};
        ovx_int_add_stripe(&s, &img);
    }
    Blobs blobs;
    ovx_int_stripes_to_blobs(3, &blobs.list, 1, std::numeric_limits<int>::max(), &img);
    EXPECT_EQ(blobs.count(), 0u);
}

using StripeGuardDeath = StripeGuard;

TEST_F(StripeGuardDeath, CallerErrorsStopNamingTheModule) {
    stripe_t s = unit_stripe(0, 0, 0);
    EXPECT_DEATH(ovx_int_add_stripe(nullptr, &img), "image_process");
    EXPECT_DEATH(ovx_int_add_stripe(&s, nullptr), "image_process");
    EXPECT_DEATH(ovx_int_to_stripes(nullptr), "image_process");
    Blobs blobs;
    EXPECT_DEATH(ovx_int_stripes_to_blobs(3, nullptr, 1, 10, &img), "image_process");
    EXPECT_DEATH(ovx_int_stripes_to_blobs(3, &blobs.list, 1, 10, nullptr), "image_process");
}

TEST_F(StripeGuardDeath, StripeBeforePreparationStops) {
    ovx_int_cleanup_after_processing();
    stripe_t s = unit_stripe(0, 0, 0);
    EXPECT_DEATH(ovx_int_add_stripe(&s, &img), "image_process");
}

} // namespace
} // namespace blobs_test
