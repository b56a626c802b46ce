// Turning one captured buffer into the 8-bit grey image that blob extraction and the face
// detector read.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the w x h image dst from the bytes that src holds, by the requested pixel format:
// YUYV takes every even byte, YU12 and YV12 their luminance plane, GREY (the 8-bit monochrome
// format of infrared cameras) every byte, RGB3 and BGR3 the luminance
// 0.257 R + 0.504 G + 0.098 B + 16 (single precision, capped at 255, stored truncated). A pixel
// keeps its value only when its luminance is above threshold, else it becomes 0. Only as many
// pixels as `bytes` holds are converted; the rest of the image, and the whole image of an
// unknown format, is 0. Answers how many pixels came from the buffer.
size_t get_bw_image(uint32_t fourcc, const uint8_t* src, size_t bytes, int w, int h,
                    unsigned threshold, uint8_t* dst);

// The same for a buffer whose lines start every `stride` bytes (the bytesperline the device
// answered; for YU12 and YV12 that of the luminance plane), as cameras pad their lines to an
// alignment. A stride below the packed line length (0 included) means packed lines. Lines are
// converted one by one, so padding never shears the image; a line the buffer ends in is
// converted as far as it reaches.
size_t get_bw_image_lines(uint32_t fourcc, const uint8_t* src, size_t bytes, size_t stride, int w,
                          int h, unsigned threshold, uint8_t* dst);

// Whether get_bw_image knows the pixel format.
bool bw_image_supports(uint32_t fourcc);
