// Conversion of captured buffers into the thresholded grey image.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/webcam/frame_convert.h"
#include "tests/webcam/webcam_env.h"

namespace {

using wc_test::fourcc;

struct PixelCase {
    const char* name;
    uint32_t code;
    std::vector<uint8_t> src; // one pixel
    unsigned threshold;
    uint8_t expected;
    size_t from_buffer = 1; // pixels taken from the source
};

class PixelConversion : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelConversion, OnePixelAgainstTheThreshold) {
    const PixelCase& c = GetParam();
    uint8_t dst = 77;
    const size_t n = get_bw_image(c.code, c.src.data(), c.src.size(), 1, 1, c.threshold, &dst);
    EXPECT_EQ(n, c.from_buffer);
    EXPECT_EQ(dst, c.expected);
}

// RGB luminance: 0.257 R + 0.504 G + 0.098 B + 16. R = 126, G = 126, B = 126 gives 124.234;
// (0, 248, 0) gives 140.992; (0, 247, 0) 140.488, the "140.5 stays and is stored as 140" case.
INSTANTIATE_TEST_SUITE_P(
    Formats, PixelConversion,
    ::testing::Values(
        PixelCase{"YuyvAtThresholdBecomesBlack", fourcc("YUYV"), {140, 99}, 140, 0},
        PixelCase{"YuyvAboveThresholdKeepsValue", fourcc("YUYV"), {141, 99}, 140, 141},
        PixelCase{"Yu12TakesLumaPlane", fourcc("YU12"), {200}, 140, 200},
        PixelCase{"Yv12TakesLumaPlane", fourcc("YV12"), {141}, 140, 141},
        PixelCase{"Yv12AtThreshold", fourcc("YV12"), {140}, 140, 0},
        PixelCase{"GreyTakesEveryByte", fourcc("GREY"), {141}, 140, 141},
        PixelCase{"GreyAtThreshold", fourcc("GREY"), {140}, 140, 0},
        PixelCase{"Rgb3FractionAboveThresholdIsTruncated", fourcc("RGB3"), {0, 247, 0}, 140, 140},
        PixelCase{"Rgb3BelowThreshold", fourcc("RGB3"), {126, 126, 126}, 140, 0},
        PixelCase{"Rgb3RedWeight", fourcc("RGB3"), {255, 0, 0}, 30, 81},
        PixelCase{"Rgb3BlueWeight", fourcc("RGB3"), {0, 0, 255}, 30, 40},
        PixelCase{"Bgr3ReadsBlueFirst", fourcc("BGR3"), {255, 0, 0}, 30, 40},
        PixelCase{"Bgr3RedLast", fourcc("BGR3"), {0, 0, 255}, 30, 81},
        PixelCase{"ThresholdZeroKeepsPlainLuminance", fourcc("YUYV"), {1, 0}, 0, 1},
        PixelCase{"UnknownFormatIsBlack", fourcc("MJPG"), {255, 255, 255}, 0, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

struct ShortCase {
    const char* name;
    uint32_t code;
    size_t full_bytes;    // of a whole 8 x 4 frame
    size_t bytes_per_px;  // of the part that holds the luminance
    uint8_t lit;          // what a source byte of 200 becomes
};

class ShortFrame : public ::testing::TestWithParam<ShortCase> {};

// A frame whose bytesused covers only half the image: conversion ends where the data ends and
// the rest is black, not the previous frame's pixels. The source vector is exactly as long as
// the data, so ASan catches any read past it.
TEST_P(ShortFrame, ConvertsOnlyWhatTheBufferHolds) {
    const ShortCase& c = GetParam();
    constexpr int w = 8;
    constexpr int h = 4;
    const std::vector<uint8_t> src(c.full_bytes / 2, 200);
    std::vector<uint8_t> dst(w * h, 99);
    const size_t n = get_bw_image(c.code, src.data(), src.size(), w, h, 100, dst.data());
    ASSERT_EQ(n, src.size() / c.bytes_per_px);
    for (size_t k = 0; k < dst.size(); ++k)
        ASSERT_EQ(dst[k], k < n ? c.lit : 0) << "pixel " << k;
}

// 0.859 * 200 + 16 = 187.8 for grey RGB.
INSTANTIATE_TEST_SUITE_P(Formats, ShortFrame,
                         ::testing::Values(ShortCase{"Yuyv", fourcc("YUYV"), 64, 2, 200},
                                           ShortCase{"Yu12", fourcc("YU12"), 48, 1, 200},
                                           ShortCase{"Grey", fourcc("GREY"), 48, 1, 200},
                                           ShortCase{"Rgb3", fourcc("RGB3"), 96, 3, 187},
                                           ShortCase{"Bgr3", fourcc("BGR3"), 96, 3, 187}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FrameConversion, NeverWritesMoreThanTheImage) {
    constexpr int w = 4;
    constexpr int h = 2;
    std::vector<uint8_t> src(w * h * 2 * 4, 250); // four frames' worth
    std::vector<uint8_t> dst(w * h + 4, 7);
    EXPECT_EQ(get_bw_image(fourcc("YUYV"), src.data(), src.size(), w, h, 10, dst.data()),
              static_cast<size_t>(w * h));
    for (size_t k = w * h; k < dst.size(); ++k)
        EXPECT_EQ(dst[k], 7) << "guard byte " << k;
}

// Frames wide enough for the sixteen-pixel path, with a tail, at every threshold that matters.
TEST(FrameConversion, WideFramesMatchThePixelRule) {
    constexpr int w = 37;
    constexpr int h = 3;
    std::vector<uint8_t> yuyv(w * h * 2);
    std::vector<uint8_t> planar(w * h * 3 / 2);
    for (size_t k = 0; k < yuyv.size(); ++k)
        yuyv[k] = static_cast<uint8_t>(k * 37 + 11);
    for (size_t k = 0; k < planar.size(); ++k)
        planar[k] = static_cast<uint8_t>(k * 53 + 7);
    for (unsigned threshold : {0u, 1u, 127u, 128u, 140u, 254u, 255u}) {
        std::vector<uint8_t> a(w * h);
        std::vector<uint8_t> b(w * h);
        get_bw_image(fourcc("YUYV"), yuyv.data(), yuyv.size(), w, h, threshold, a.data());
        get_bw_image(fourcc("YU12"), planar.data(), planar.size(), w, h, threshold, b.data());
        for (size_t k = 0; k < a.size(); ++k) {
            const uint8_t y = yuyv[2 * k];
            const uint8_t p = planar[k];
            ASSERT_EQ(a[k], y > threshold ? y : 0) << "YUYV pixel " << k << " threshold " << threshold;
            ASSERT_EQ(b[k], p > threshold ? p : 0) << "YU12 pixel " << k << " threshold " << threshold;
        }
    }
}

TEST(FrameConversion, YuyvSkipsChromaBytes) {
    const std::vector<uint8_t> src = {10, 250, 20, 250, 30, 250, 40, 250};
    std::vector<uint8_t> dst(4);
    get_bw_image(fourcc("YUYV"), src.data(), src.size(), 2, 2, 0, dst.data());
    EXPECT_EQ(dst, (std::vector<uint8_t>{10, 20, 30, 40}));
}

} // namespace
