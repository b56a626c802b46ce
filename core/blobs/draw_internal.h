// Pixel helpers shared by the stripe painting of blob extraction and the public drawing calls.
// Every coordinate is clamped into the bitmap before it is used, whatever its value.
#pragma once

#include <cmath>

#include "core/blobs/image.h"

namespace ovx_blobs {

// Truncates towards zero and clamps into 0 .. limit - 1 (limit > 0); NaN becomes 0 and values
// too large for an int become limit - 1, so no conversion can overflow.
inline int clamp_index(double v, int limit) {
    if (!(v > 0.0))
        return 0;
    if (v >= static_cast<double>(limit - 1))
        return limit - 1;
    return static_cast<int>(v);
}

inline int clamp_index(int v, int limit) {
    return v < 0 ? 0 : (v > limit - 1 ? limit - 1 : v);
}

inline bool drawable(const image_t* img) {
    return img->bitmap != nullptr && img->w > 0 && img->h > 0;
}

// Paints columns c1 + 1 .. c2 of a line (already clamped); column c1 itself stays, and nothing
// is painted when c2 <= c1.
inline void paint_run(image_t* img, int line, int c1, int c2, unsigned char value) {
    unsigned char* row = img->bitmap + static_cast<long>(line) * img->w;
    for (int c = c1 + 1; c <= c2; ++c)
        row[c] = value;
}

// A stripe in stripe x units painted into the bitmap columns it covers.
inline void draw_stripe(image_t* img, double x, double y, double x_end, unsigned char value) {
    if (!drawable(img))
        return;
    const int c1 = clamp_index(x / img->ratio, img->w);
    const int c2 = clamp_index(x_end / img->ratio, img->w);
    paint_run(img, clamp_index(y, img->h), c1, c2, value);
}

} // namespace ovx_blobs
