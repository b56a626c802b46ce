// Grey test images encoded the way a camera would send them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "testing/fakev4l2/fake_state.h"

namespace fakev4l2 {
namespace {

// Turns a grey image of one byte per pixel into the bytes of a given pixel format. encode fills
// the whole buffer first, then writes the lines at a stride of packed_line_bytes plus padding, the
// stride image_bytes also uses for the frame size, so the two must stay in step. Formats are
// compared as numbers built by code, with the first character in the lowest byte. An unknown
// format yields a buffer full of 0xFF, and a short buffer cuts the image off.
constexpr uint32_t code(const char (&s)[5]) {
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
           static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
}

// The grey level whose R = G = B encoding has luminance 0.859 v + 16 closest to g.
uint8_t rgb_level(uint8_t g) {
    // Level 16 gives 0, 128 gives 130 and 235 gives 255; levels below 16 are clamped to 0.
    const double v = (static_cast<double>(g) - 16.0) / (0.257 + 0.504 + 0.098);
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

size_t packed_line_bytes(uint32_t fourcc, uint32_t w) {
    if (fourcc == code("YU12") || fourcc == code("YV12") || fourcc == code("GREY"))
        return w;
    if (fourcc == code("RGB3") || fourcc == code("BGR3"))
        return static_cast<size_t>(w) * 3;
    return static_cast<size_t>(w) * 2; // YUYV and anything unknown
}

size_t image_bytes(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t padding) {
    const size_t stride = packed_line_bytes(fourcc, w) + padding;
    // For 640x480 without padding this is 307200 + 2 * 76800 = 460800 bytes.
    if (fourcc == code("YU12") || fourcc == code("YV12"))
        return stride * h + 2 * ((stride / 2) * (h / 2)); // two chroma planes at half stride
    return stride * h;
}

void encode(uint32_t fourcc, const uint8_t* grey, uint32_t w, uint32_t h, uint32_t padding,
            uint8_t* out, size_t out_size) {
    const bool grey_only = fourcc == code("GREY");
    const bool planar = fourcc == code("YU12") || fourcc == code("YV12") || grey_only;
    const bool rgb = fourcc == code("RGB3") || fourcc == code("BGR3");
    if (!planar && !rgb && fourcc != code("YUYV")) {
        std::memset(out, 0xFF, out_size);
        return;
    }
    // Padding and chroma first; the lines' pixels then overwrite their part.
    std::memset(out, 0xFF, out_size);
    const size_t stride = packed_line_bytes(fourcc, w) + padding;
    // 128 is neutral chroma, so the image stays grey; the padding of the luma lines keeps 0xFF.
    if (planar && !grey_only && out_size > stride * h)
        std::memset(out + stride * h, 128, out_size - stride * h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* line = grey + static_cast<size_t>(y) * w;
        uint8_t* dst = out + y * stride;
        // Set to 0 for a line that starts past the end, where the unsigned subtraction would wrap
        // to a huge value.
        const size_t room = y * stride < out_size ? out_size - y * stride : 0;
        for (uint32_t x = 0; x < w; ++x) {
            if (planar) {
                if (x >= room)
                    return;
                dst[x] = line[x];
            } else if (rgb) {
                // Tests the pixel's last byte, so a pixel that fits only in part is not written.
                if (3 * x + 2 >= room)
                    return;
                std::memset(dst + 3 * x, rgb_level(line[x]), 3);
            } else {
                if (2 * x + 1 >= room)
                    return;
                dst[2 * x] = line[x];
                dst[2 * x + 1] = 128;
            }
        }
    }
}

} // namespace fakev4l2
