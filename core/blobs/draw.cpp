// Preview drawing: white crosses and squares painted into an image's bitmap, clipped to it.
// These touch no module state, so any thread may draw into an image it owns.
#include <cmath>

#include "common/utils/check.h"
#include "core/blobs/draw_internal.h"
#include "core/blobs/image.h"

using ovx_blobs::clamp_index;
using ovx_blobs::drawable;
using ovx_blobs::paint_run;

namespace {
constexpr unsigned char white = 255;
}

extern "C" {

void ovx_int_draw_cross(image_t* img, int x, int y, int size) {
    OVX_CHECK("image_process", img != nullptr);
    if (!drawable(img))
        return;
    // Arms are computed in long so that a huge size cannot overflow before clamping.
    const auto col = [img](long v) { return clamp_index(static_cast<double>(v), img->w); };
    const auto row = [img](long v) { return clamp_index(static_cast<double>(v), img->h); };
    const int line = row(y);
    unsigned char* line_px = img->bitmap + static_cast<long>(line) * img->w;
    for (int c = col(static_cast<long>(x) - size); c <= col(static_cast<long>(x) + size); ++c)
        line_px[c] = white;
    const int column = col(x);
    for (int l = row(static_cast<long>(y) - size); l <= row(static_cast<long>(y) + size); ++l)
        img->bitmap[static_cast<long>(l) * img->w + column] = white;
}

void ovx_int_draw_square(image_t* img, int x, int y, int size) {
    OVX_CHECK("image_process", img != nullptr);
    OVX_CHECK("image_process", x >= 0 && y >= 0);
    if (!drawable(img))
        return;
    // Doubles throughout: a zero or odd ratio must clamp, not overflow an integer conversion.
    const double xc = std::trunc(x / static_cast<double>(img->ratio));
    const int c1 = clamp_index(xc - size, img->w);
    const int c2 = clamp_index(xc + size, img->w);
    const int l1 = clamp_index(static_cast<double>(static_cast<long>(y) - size), img->h);
    const int l2 = clamp_index(static_cast<double>(static_cast<long>(y) + size), img->h);
    for (int l = l1; l < l2; ++l)
        paint_run(img, l, c1, c2, white);
}

void ovx_int_draw_empty_square(image_t* img, int x1, int y1, int x2, int y2) {
    OVX_CHECK("image_process", img != nullptr);
    OVX_CHECK("image_process", x1 >= 0 && y1 >= 0 && x2 >= x1 && y2 >= y1);
    if (!drawable(img))
        return;
    const int c1 = clamp_index(x1 / static_cast<double>(img->ratio), img->w);
    const int c2 = clamp_index(x2 / static_cast<double>(img->ratio), img->w);
    const int l1 = clamp_index(y1, img->h);
    const int l2 = clamp_index(y2, img->h);
    paint_run(img, l1, c1, c2, white);
    paint_run(img, l2, c1, c2, white);
    for (int l = l1; l <= l2; ++l) {
        img->bitmap[static_cast<long>(l) * img->w + c1] = white;
        img->bitmap[static_cast<long>(l) * img->w + c2] = white;
    }
}

} // extern "C"
