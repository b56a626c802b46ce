// Marking an infrared source of the Wiimote's 1024 x 768 camera in a 512 x 384 preview: the
// camera's y grows upwards, the image's rows downwards. Shared by the relay and the direct
// driver, which draw the same marks.
#pragma once

#include <cstdint>

#include "core/blobs/image.h"

#define OVX_WII_IMAGE_W 512u
#define OVX_WII_IMAGE_H 384u

namespace ovx_wii {

struct mark_pos {
    int x;
    int y;
};

// Image position of camera position (x, y): x / 2 and (768 - y) / 2, both towards zero.
inline mark_pos mark_position(int x, int y) { return {x / 2, (768 - y) / 2}; }

// A filled square of half-size twice the source size, then a cross with arms of 10.
inline void mark_source(image_t* img, int x, int y, int8_t size) {
    const mark_pos p = mark_position(x, y);
    if (p.x < 0 || p.y < 0)
        return; // outside the camera's field: nothing the drawing may touch
    ovx_int_draw_square(img, p.x, p.y, 2 * static_cast<int>(size));
    ovx_int_draw_cross(img, p.x, p.y, 10);
}

} // namespace ovx_wii
