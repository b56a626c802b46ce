// A hand held in front of the camera: a palm with four fingers and a thumb in a skin tone,
// shaded across its width and mottled like skin, with an edge a few pixels soft (out of focus
// and moving, as a hand near the face is). Drawn over a grey frame in image space.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace ovx_face_render {

struct Hand {
    cv::Point2f palm;          // the palm's middle, pixels from the frame's top left
    float size = 100.0f;       // the palm's width across the fingers' roots, pixels
    float angle = 0.0f;        // degrees the fingers point, counter-clockwise from the image's +x
    uint8_t tone = 180;        // the skin's grey level where the light falls straight on it
    float soft_edge = 3.0f;    // pixels over which the edge fades into what lies behind
};

// Draws hand over the w x h grey frame (rows of w bytes).
void draw_hand(const Hand& hand, int w, int h, uint8_t* frame);

} // namespace ovx_face_render
