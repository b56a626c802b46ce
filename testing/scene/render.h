// Soft infrared spots rendered into 8-bit grey bitmaps, as a thresholded infrared camera image
// looks to blob extraction: a dark background of exactly 0 and round spots that fall off smoothly.
//
// Coordinates follow the blob records that blob extraction produces: a spot's x, y are pixels
// from the image centre, x growing towards column 0 (left) and y towards line 0 (up). A spot at
// (x, y) is therefore centred on column (w - 1) / 2 - x and line (h - 1) / 2 - y, measured between
// pixel centres, so (0, 0) lies exactly between the middle pixels of an even-sized image.
//
// The profile is a radially symmetric Gaussian (sigma = radius / 3) sampled at pixel centres and
// cut to 0 beyond `radius`, so the lit pixels form a disc around the true centre and the
// grey-weighted centroid of the lit pixels lands on the centre to about 0.01 pixel (8-bit
// rounding is what is left) for radii of 2 pixels and more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovx_scene {

struct Spot {
    double x = 0.0;      // pixels from the image centre, growing to the left
    double y = 0.0;      // pixels from the image centre, growing upwards
    double radius = 4.0; // pixels; nothing is lit beyond it
    uint8_t peak = 255;  // grey value at the centre
};

// Column and line of a spot's centre in bitmap coordinates (pixel centres at integers).
double spot_column(const Spot& spot, unsigned w);
double spot_line(const Spot& spot, unsigned h);
// Inverse: the spot coordinates of a bitmap position.
double centre_x(double column, unsigned w);
double centre_y(double line, unsigned h);

// Clears out (w x h bytes, row-major) to 0 and renders the spots into it; where spots overlap the
// brighter value wins. Pixels that round to 0 stay dark.
void render_spots(const Spot* spots, size_t n, unsigned w, unsigned h, uint8_t* out);
std::vector<uint8_t> render_spots(const std::vector<Spot>& spots, unsigned w, unsigned h);

// Scatters `count` isolated hot pixels of the given value over the dark part of the bitmap: each
// lands where it and its eight neighbours are 0, so each stays a region of its own one pixel in
// size. Deterministic for a seed. Returns how many were placed (fewer when the image is too full).
unsigned add_hot_pixels(unsigned count, uint32_t seed, uint8_t value, unsigned w, unsigned h,
                        uint8_t* bitmap);

} // namespace ovx_scene
