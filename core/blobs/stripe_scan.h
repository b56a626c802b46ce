// Cutting a grey bitmap into stripes: runs of nonzero pixels, each weighted by its grey values.
//
// An infrared frame is nearly all dark, so the scan skips zero pixels 64 bytes at a time (four
// 16-byte vectors OR-ed together), then 8 at a time, and only walks byte by byte inside a lit run
// and at a line's tail.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/blobs/image.h"

namespace ovx_blobs {

inline uint64_t load_word(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Offset of the first nonzero byte of a nonzero word read from memory.
inline unsigned first_lit_byte(uint64_t word) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(word)) / 8;
    else
        return static_cast<unsigned>(std::countl_zero(word)) / 8;
}

// 16 bytes as one value; the compiler maps it to a vector register where the target has them
// and to word operations where it does not.
typedef uint8_t bytes16 __attribute__((vector_size(16)));

inline bool any_lit_in_64(const uint8_t* p) {
    bytes16 a, b, c, d;
    std::memcpy(&a, p, 16);
    std::memcpy(&b, p + 16, 16);
    std::memcpy(&c, p + 32, 16);
    std::memcpy(&d, p + 48, 16);
    const bytes16 any = (a | b) | (c | d);
    uint64_t halves[2];
    std::memcpy(halves, &any, 16);
    return (halves[0] | halves[1]) != 0;
}

// First column at or after x whose pixel is nonzero; w when there is none.
inline uint32_t next_lit_column(const uint8_t* row, uint32_t x, uint32_t w) {
    while (w - x >= 64 && !any_lit_in_64(row + x))
        x += 64;
    while (w - x >= 8) {
        const uint64_t word = load_word(row + x);
        if (word != 0)
            return x + first_lit_byte(word);
        x += 8;
    }
    while (x < w && row[x] == 0)
        ++x;
    return x;
}

// Calls emit(const stripe_t&) for every run of nonzero pixels of one line, left to right. The
// pixel k places after the run's start weighs k in sum_x. emit may repaint pixels of the run it
// receives (they lie behind the scan) but nothing after it.
template <class Emit> void scan_line(const uint8_t* row, uint32_t w, uint32_t line, Emit&& emit) {
    uint32_t x = next_lit_column(row, 0, w);
    while (x < w) {
        stripe_t s{line, x, x, 0, row[x], 0};
        for (++x; x < w && row[x] != 0; ++x) {
            ++s.points;
            s.hstop = x;
            s.sum += row[x];
            s.sum_x += s.points * row[x];
        }
        ++s.points;
        emit(s);
        x = next_lit_column(row, x, w);
    }
}

template <class Emit> void scan_bitmap(const uint8_t* bitmap, uint32_t w, uint32_t h, Emit&& emit) {
    for (uint32_t line = 0; line < h; ++line)
        scan_line(bitmap + static_cast<size_t>(line) * w, w, line, emit);
}

} // namespace ovx_blobs
