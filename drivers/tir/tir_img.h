// Frame decoding of the TrackIR and SmartNav cameras: the data endpoint's transfers are split
// into packets, their stripes go to blob extraction, and a frame end turns them into blobs.
// The decoder state lives for the whole process and only the capture thread touches it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/blobs/image.h"
#include "drivers/tir/tir_hw.h"

OVX_EXTERN_C_BEGIN

/* Reads and decodes until a frame is complete, then answers the blob extraction's result (0,
 * blt filled). -1 when receiving from USB failed. 1 when the camera delivered no frame for now
 * (a receive time-out, or a long run of transfers without a frame end): the frame read so far
 * is kept and continued by the next call, and the caller gets a chance to pause or stop. */
int ovx_int_read_blobs_tir(bloblist_type* blt, int min, int max, image_t* img, tir_info* info);

OVX_EXTERN_C_END

namespace ovx::tir {

inline constexpr int read_no_frame = 1;

// Transfers received in one read without a frame end before the read gives up for now.
inline constexpr int max_transfers_per_read = 64;

// The 12-byte record written to the SmartNav4 button pipe.
struct sn4_btn_event_t {
    uint8_t state;
    uint8_t padding[3];
    int32_t seconds;
    int32_t microseconds;
};
static_assert(sizeof(sn4_btn_event_t) == 12, "the button pipe's readers expect 12 bytes");

// Decodes from data at *ptr up to size, advancing *ptr; true when a frame has ended. Stripes go
// to the image and model last set with set_decoder_target (or by ovx_int_read_blobs_tir).
bool process_packet(const unsigned char* data, std::size_t* ptr, std::size_t size);

void set_decoder_target(dev_found device, image_t* img);

// Back to the state of a fresh process; for tests, benchmarks and fuzzing.
void reset_decoder();

} // namespace ovx::tir
