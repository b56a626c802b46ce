// Preview drawing: painted stripes, blob crosses, and the Wiimote squares, all clipped to the
// bitmap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blobs/blob_test_support.h"

namespace blobs_test {
namespace {

// The bitmap as text: '.' 0, 'g' 128 (painted stripe), 'W' 255, '?' anything else.
std::vector<std::string> picture(const image_t& img) {
    std::vector<std::string> rows;
    for (int l = 0; l < img.h; ++l) {
        std::string row;
        for (int c = 0; c < img.w; ++c) {
            const uint8_t v = img.bitmap[l * img.w + c];
            row += v == 0 ? '.' : v == 128 ? 'g' : v == 255 ? 'W' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

struct Canvas {
    std::vector<uint8_t> px;
    image_t img;
    Canvas(int w, int h, float ratio = 1.0f) : px(w * h, 0), img{w, h, px.data(), ratio} {}
};

using Picture = std::vector<std::string>;

TEST(Drawing, CrossAtACornerIsClipped) {
    Canvas c(6, 4);
    ovx_int_draw_cross(&c.img, 0, 0, 2);
    EXPECT_EQ(picture(c.img), (Picture{"WWW...", "W.....", "W.....", "......"}));
    ovx_int_draw_cross(&c.img, 5, 3, 3);
    EXPECT_EQ(picture(c.img), (Picture{"WWW..W", "W....W", "W....W", "..WWWW"}));
}

TEST(Drawing, CrossFarOutsideLandsOnTheBorder) {
    Canvas c(5, 3);
    ovx_int_draw_cross(&c.img, -100, 1, 1);
    EXPECT_EQ(picture(c.img), (Picture{"W....", "W....", "W...."}));
}

TEST(Drawing, SquareOfSizeZeroPaintsNothing) {
    Canvas c(6, 6);
    ovx_int_draw_square(&c.img, 3, 3, 0);
    EXPECT_EQ(picture(c.img), (Picture(6, "......")));
}

TEST(Drawing, SquareLeavesItsFirstColumnAndLastLine) {
    // Columns c1 + 1 .. c2 of lines l1 .. l2 - 1: a 2 x 2 block for size 1.
    Canvas c(6, 5);
    ovx_int_draw_square(&c.img, 2, 2, 1);
    EXPECT_EQ(picture(c.img), (Picture{"......", "..WW..", "..WW..", "......", "......"}));
}

TEST(Drawing, SquareTakesXInStripeUnits) {
    Canvas c(6, 4, 2.0f);
    ovx_int_draw_square(&c.img, 9, 1, 1); // column 4.5 -> 4: columns 4 .. 5, lines 0 .. 1
    EXPECT_EQ(picture(c.img), (Picture{"....WW", "....WW", "......", "......"}));
}

TEST(Drawing, EmptySquareIsAClosedOutline) {
    Canvas c(7, 5);
    ovx_int_draw_empty_square(&c.img, 1, 1, 5, 3);
    EXPECT_EQ(picture(c.img), (Picture{".......", ".WWWWW.", ".W...W.", ".WWWWW.", "......."}));
}

TEST(Drawing, EmptySquareClipsToTheBitmap) {
    Canvas c(4, 3, 2.0f);
    ovx_int_draw_empty_square(&c.img, 2, 1, 40, 9); // columns 1 .. 3 (clamped), lines 1 .. 2
    EXPECT_EQ(picture(c.img), (Picture{"....", ".WWW", ".WWW"}));
}

TEST(Drawing, ImagesWithoutPixelsAreLeftAlone) {
    // A null bitmap must not be written through (that would crash here), and an image whose
    // size is zero or negative must not write into the buffer it names.
    std::vector<uint8_t> buffer(64, 0);
    for (image_t img : {image_t{8, 8, nullptr, 1.0f}, image_t{0, 0, buffer.data(), 1.0f},
                        image_t{-4, 8, buffer.data(), 1.0f}, image_t{8, 0, buffer.data(), 1.0f}}) {
        ovx_int_draw_cross(&img, 3, 3, 2);
        ovx_int_draw_square(&img, 3, 3, 2);
        ovx_int_draw_empty_square(&img, 1, 1, 3, 3);
    }
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0));
}

TEST(DrawingDeath, NegativeOrInvertedSquaresStop) {
    Canvas c(8, 8);
    EXPECT_DEATH(ovx_int_draw_square(&c.img, -1, 2, 1), "image_process");
    EXPECT_DEATH(ovx_int_draw_square(&c.img, 2, -1, 1), "image_process");
    EXPECT_DEATH(ovx_int_draw_empty_square(&c.img, 3, 1, 2, 4), "image_process");
    EXPECT_DEATH(ovx_int_draw_empty_square(&c.img, 1, 4, 3, 2), "image_process");
    EXPECT_DEATH(ovx_int_draw_cross(nullptr, 1, 1, 1), "image_process");
}

class PreviewOfAFrame : public BlobModule {};

TEST_F(PreviewOfAFrame, StripesArePaintedFromTheirSecondColumnAndBlobsGetACross) {
    // 200 columns so that the cross has arms of 200 / 100 = 2 pixels.
    constexpr int w = 200, h = 7;
    Canvas c(w, h);
    prepare(w, h);
    add(3, 10, 14, c.img); // painted: columns 11 .. 14
    add(4, 10, 14, c.img);
    Blobs blobs;
    ASSERT_EQ(ovx_int_stripes_to_blobs(3, &blobs.list, 1, 100, &c.img), 0);
    ASSERT_EQ(blobs.count(), 1u);
    // Centre column 12, line 3.5 -> cross at column 12, line 3.
    const Picture got = picture(c.img);
    const auto cut = [&got](int l) { return got[l].substr(8, 9); };
    EXPECT_EQ(cut(0), ".........");
    EXPECT_EQ(cut(1), "....W....");
    EXPECT_EQ(cut(2), "....W....");
    EXPECT_EQ(cut(3), "..WWWWW..") << "the cross overwrites the painted stripe";
    EXPECT_EQ(cut(4), "...gWgg..");
    EXPECT_EQ(cut(5), "....W....");
    EXPECT_EQ(cut(6), ".........");
}

TEST_F(PreviewOfAFrame, HalfColumnStripesPaintTheirBitmapColumns) {
    Canvas c(8, 2, 2.0f);
    prepare(8, 2);
    add(1, 3, 10, c.img); // columns 1 .. 5: painted 2 .. 5
    Blobs blobs(0);
    // No blob wanted, so no cross: only the stripe shows.
    ovx_int_stripes_to_blobs(0, &blobs.list, 1, 100, &c.img);
    EXPECT_EQ(picture(c.img), (Picture{"........", "..gggg.."}));
}

TEST_F(PreviewOfAFrame, ScannedImageShowsItsStripesAndCross) {
    ArtImage art({"......", ".####.", ".####.", "......"});
    prepare(art.img.w, art.img.h);
    ovx_int_to_stripes(&art.img);
    Blobs blobs;
    ovx_int_stripes_to_blobs(3, &blobs.list, 1, 100, &art.img);
    ASSERT_EQ(blobs.count(), 1u);
    // Painted columns 2 .. 4 of both lines; the cross (size 0) is the single pixel at column 2
    // (centre 2.5 truncated), line 1 (1.5 truncated). Column 1 keeps its grey value 200 ('?').
    EXPECT_EQ(picture(art.img), (Picture{"......", ".?Wgg.", ".?ggg.", "......"}));
}

} // namespace
} // namespace blobs_test
