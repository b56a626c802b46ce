// Grey test images encoded the way a camera would send them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "testing/fakev4l2/fake_state.h"

namespace fakev4l2 {
namespace {

constexpr uint32_t code(const char (&s)[5]) {
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
           static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
}

// The grey level whose R = G = B encoding has luminance 0.859 v + 16 closest to g.
uint8_t rgb_level(uint8_t g) {
    const double v = (static_cast<double>(g) - 16.0) / (0.257 + 0.504 + 0.098);
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

size_t image_bytes(uint32_t fourcc, uint32_t w, uint32_t h) {
    const size_t pixels = static_cast<size_t>(w) * h;
    if (fourcc == code("YU12") || fourcc == code("YV12"))
        return pixels + 2 * ((w / 2) * (h / 2));
    if (fourcc == code("RGB3") || fourcc == code("BGR3"))
        return pixels * 3;
    return pixels * 2; // YUYV and anything unknown
}

void encode(uint32_t fourcc, const uint8_t* grey, uint32_t w, uint32_t h, uint8_t* out,
            size_t out_size) {
    const size_t pixels = static_cast<size_t>(w) * h;
    if (fourcc == code("YUYV")) {
        for (size_t k = 0; k < pixels && 2 * k + 1 < out_size; ++k) {
            out[2 * k] = grey[k];
            out[2 * k + 1] = 128;
        }
    } else if (fourcc == code("YU12") || fourcc == code("YV12")) {
        std::memcpy(out, grey, std::min(pixels, out_size));
        if (out_size > pixels)
            std::memset(out + pixels, 128, out_size - pixels);
    } else if (fourcc == code("RGB3") || fourcc == code("BGR3")) {
        for (size_t k = 0; k < pixels && 3 * k + 2 < out_size; ++k)
            std::memset(out + 3 * k, rgb_level(grey[k]), 3);
    } else {
        std::memset(out, 0xFF, out_size);
    }
}

} // namespace fakev4l2
