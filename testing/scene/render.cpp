/*
 * Draws round Gaussian spots into grey bitmaps and scatters single bright pixels over what stays
 * dark. The vector form of render_spots allocates the image and passes it to the pointer form,
 * which clears it and draws one spot after another. Hot pixels must be added after the spots,
 * because rendering clears the bitmap.
 */
#include "testing/scene/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ovx_scene {

// The same mirror as centre_x, which undoes itself: with w = 640, x = 10 gives column 309.5, and
// column 309.5 gives 10.
double spot_column(const Spot& spot, unsigned w) {
    return (w - 1.0) * 0.5 - spot.x;
}
double spot_line(const Spot& spot, unsigned h) {
    return (h - 1.0) * 0.5 - spot.y;
}
double centre_x(double column, unsigned w) {
    return (w - 1.0) * 0.5 - column;
}
double centre_y(double line, unsigned h) {
    return (h - 1.0) * 0.5 - line;
}

namespace {

void render_one(const Spot& spot, unsigned w, unsigned h, uint8_t* out) {
    if (spot.radius <= 0.0 || w == 0 || h == 0)
        return;
    const double cx = spot_column(spot, w);
    const double cy = spot_line(spot, h);
    // Three sigma to the edge: the cut drops about 1 % of the peak, evenly around the centre,
    // and narrower spots would sample the profile too coarsely for an unbiased centroid.
    const double sigma = spot.radius / 3.0;
    const double inv_two_sigma2 = 1.0 / (2.0 * sigma * sigma);
    const double r2 = spot.radius * spot.radius;
    // Signed bounds let a spot hang over the edge: a centre at column 2 with radius 4 starts at
    // -2, clipped to 0. A spot wholly outside leaves an empty range, so nothing is drawn.
    const long c0 = std::max(0L, static_cast<long>(std::floor(cx - spot.radius)));
    const long c1 =
        std::min(static_cast<long>(w) - 1, static_cast<long>(std::ceil(cx + spot.radius)));
    const long l0 = std::max(0L, static_cast<long>(std::floor(cy - spot.radius)));
    const long l1 =
        std::min(static_cast<long>(h) - 1, static_cast<long>(std::ceil(cy + spot.radius)));
    for (long l = l0; l <= l1; ++l) {
        for (long c = c0; c <= c1; ++c) {
            const double d2 = (c - cx) * (c - cx) + (l - cy) * (l - cy);
            if (d2 > r2)
                continue;
            // At the rim the factor is exp(-4.5), about 0.011: a peak of 255 still gives 3 there,
            // while a peak of 40 rounds to 0.
            const double v = std::round(spot.peak * std::exp(-d2 * inv_two_sigma2));
            uint8_t& px = out[static_cast<size_t>(l) * w + static_cast<size_t>(c)];
            // Taking the maximum makes the result independent of the order of the spots.
            px = std::max(px, static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)));
        }
    }
}

// Small, fast and the same on every platform, unlike the standard distributions.
uint32_t next_random(uint32_t& state) {
    // A state of 0 would stay 0 for good, so the caller must start from a non-zero one.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// At the border only the neighbours inside the image are checked; the tests for 0 keep the
// unsigned subtraction from wrapping. Needs w and h above 0.
bool dark_around(const uint8_t* bitmap, unsigned w, unsigned h, unsigned c, unsigned l) {
    for (unsigned y = (l ? l - 1 : 0); y <= std::min(h - 1, l + 1); ++y)
        for (unsigned x = (c ? c - 1 : 0); x <= std::min(w - 1, c + 1); ++x)
            if (bitmap[static_cast<size_t>(y) * w + x] != 0)
                return false;
    return true;
}

} // namespace

void render_spots(const Spot* spots, size_t n, unsigned w, unsigned h, uint8_t* out) {
    std::memset(out, 0, static_cast<size_t>(w) * h);
    for (size_t i = 0; i < n; ++i)
        render_one(spots[i], w, h, out);
}

std::vector<uint8_t> render_spots(const std::vector<Spot>& spots, unsigned w, unsigned h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    render_spots(spots.data(), spots.size(), w, h, out.data());
    return out;
}

unsigned add_hot_pixels(unsigned count, uint32_t seed, uint8_t value, unsigned w, unsigned h,
                        uint8_t* bitmap) {
    if (w == 0 || h == 0 || value == 0)
        return 0;
    uint32_t state = seed ? seed : 0x9E3779B9u;
    unsigned placed = 0;
    // Bounded tries so that a crowded image ends the search instead of looping forever.
    for (unsigned tries = 0; placed < count && tries < count * 64u + 64u; ++tries) {
        const unsigned c = next_random(state) % w;
        const unsigned l = next_random(state) % h;
        if (!dark_around(bitmap, w, h, c, l))
            continue;
        // The pixel just set makes its own surroundings fail dark_around, which keeps later ones
        // from touching it.
        bitmap[static_cast<size_t>(l) * w + c] = value;
        ++placed;
    }
    return placed;
}

} // namespace ovx_scene
