#include "drivers/webcam/frame_convert.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t code(const char (&s)[5]) {
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
           static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
}

inline uint8_t keep_above(uint8_t y, unsigned threshold) { return y > threshold ? y : 0; }

#ifdef __SSE2__
// Sixteen pixels at a time: y stays where y > threshold, i.e. where max(y, threshold + 1) == y.
inline __m128i keep_above16(__m128i y, __m128i limit) {
    return _mm_and_si128(y, _mm_cmpeq_epi8(_mm_max_epu8(y, limit), y));
}
#endif

// Luminance in every `Stride`-th byte (2: YUYV, 1: a planar luminance plane).
template <size_t Stride>
void luma_every(const uint8_t* src, size_t n, unsigned threshold, uint8_t* dst) {
    if (threshold >= 255) { // nothing can lie above it
        std::memset(dst, 0, n);
        return;
    }
    size_t k = 0;
#ifdef __SSE2__
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold + 1));
    for (; k + 16 <= n; k += 16) {
        __m128i y;
        if constexpr (Stride == 2) {
            const __m128i even = _mm_set1_epi16(0x00FF);
            const __m128i a = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k)), even);
            const __m128i b = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k + 16)), even);
            y = _mm_packus_epi16(a, b);
        } else {
            y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), keep_above16(y, limit));
    }
#endif
    for (; k < n; ++k)
        dst[k] = keep_above(src[Stride * k], threshold);
}

void luma_rgb(const uint8_t* src, size_t n, size_t r, size_t b, unsigned threshold,
              uint8_t* dst) {
    const float limit = static_cast<float>(threshold);
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* p = src + 3 * k;
        float y = 0.257f * p[r] + 0.504f * p[1] + 0.098f * p[b] + 16.0f;
        y = std::min(y, 255.0f);
        dst[k] = y > limit ? static_cast<uint8_t>(y) : 0;
    }
}

// Bytes per pixel of the line that holds the luminance; 0 for a format the conversion lacks.
size_t luma_bytes_per_pixel(uint32_t fourcc) {
    if (fourcc == code("YUYV"))
        return 2;
    if (fourcc == code("YU12") || fourcc == code("YV12") || fourcc == code("GREY"))
        return 1;
    if (fourcc == code("RGB3") || fourcc == code("BGR3"))
        return 3;
    return 0;
}

void convert_line(uint32_t fourcc, const uint8_t* src, size_t n, unsigned threshold,
                  uint8_t* dst) {
    if (fourcc == code("YUYV"))
        luma_every<2>(src, n, threshold, dst);
    else if (fourcc == code("YU12") || fourcc == code("YV12") || fourcc == code("GREY"))
        luma_every<1>(src, n, threshold, dst);
    else if (fourcc == code("RGB3"))
        luma_rgb(src, n, 0, 2, threshold, dst);
    else
        luma_rgb(src, n, 2, 0, threshold, dst);
}

} // namespace

bool bw_image_supports(uint32_t fourcc) { return luma_bytes_per_pixel(fourcc) != 0; }

size_t get_bw_image(uint32_t fourcc, const uint8_t* src, size_t bytes, int w, int h,
                    unsigned threshold, uint8_t* dst) {
    return get_bw_image_lines(fourcc, src, bytes, 0, w, h, threshold, dst);
}

size_t get_bw_image_lines(uint32_t fourcc, const uint8_t* src, size_t bytes, size_t stride, int w,
                          int h, unsigned threshold, uint8_t* dst) {
    const size_t width = static_cast<size_t>(std::max(w, 0));
    const size_t height = static_cast<size_t>(std::max(h, 0));
    const size_t pixels = width * height;
    const size_t bpp = luma_bytes_per_pixel(fourcc);
    size_t n = 0;
    if (bpp != 0 && width != 0) {
        const size_t packed = width * bpp;
        // A packed image is one long line: the vector loop runs through without a break.
        if (stride <= packed) {
            n = std::min(bytes / bpp, pixels);
            convert_line(fourcc, src, n, threshold, dst);
        } else {
            for (size_t y = 0; y < height; ++y) {
                const size_t start = y * stride;
                const size_t in_line = start < bytes ? std::min(width, (bytes - start) / bpp) : 0;
                convert_line(fourcc, src + std::min(start, bytes), in_line, threshold,
                             dst + y * width);
                // A line the buffer does not reach must not keep the previous frame's pixels.
                std::memset(dst + y * width + in_line, 0, width - in_line);
                n += in_line;
            }
            return n;
        }
    }
    // A short frame must not leave the previous frame's pixels behind as ghost spots.
    std::memset(dst + n, 0, pixels - n);
    return n;
}
