// Turning one captured buffer into the 8-bit grey image that blob extraction and the face
// detector read.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the w x h image dst from the bytes that src holds, by the requested pixel format:
// YUYV takes every even byte, YU12 and YV12 their luminance plane, RGB3 and BGR3 the luminance
// 0.257 R + 0.504 G + 0.098 B + 16 (single precision, capped at 255, stored truncated). A pixel
// keeps its value only when its luminance is above threshold, else it becomes 0. Only as many
// pixels as `bytes` holds are converted; the rest of the image, and the whole image of an
// unknown format, is 0. Answers how many pixels came from the buffer.
size_t get_bw_image(uint32_t fourcc, const uint8_t* src, size_t bytes, int w, int h,
                    unsigned threshold, uint8_t* dst);
