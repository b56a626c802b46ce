/* The record shared between the Mote relay and the relay-fed Wii driver, and its accessors.
 *
 * The record sits at the start of the file ".ovix_wii" in the configuration directory, followed
 * by the 512 x 384 preview image, which begins at the record's last four bytes (`frame`).
 * Fields with a locking accessor are read and written under the whole-file lock of the mapping
 * and under a process-wide mutex, so that threads of one process exclude each other as well.
 * The frame flag, the image and the counter check work without the lock: the flag is the
 * hand-over between one producer and one consumer. */
#ifndef OVIX_CORE_WII_COM_PROC_H
#define OVIX_CORE_WII_COM_PROC_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "common/export.h"
#include "common/ipc/ipc_utils.h"
#include "core/capture/cal.h"

OVX_EXTERN_C_BEGIN

typedef enum { STOP = 0, SLEEP = 1, WAKEUP = 2 } command_t;

typedef struct {
    command_t command;       /* last command of either side */
    int32_t threshold;       /* the next five are for capture processes that threshold images */
    int32_t min_blob;
    int32_t max_blob;
    float exp_filt_factor;
    int32_t opt_level;
    int32_t wii_indication;  /* LEDs: bits 4-7 while running, 0-3 while paused */
    uint8_t frame_filled;    /* 1: an unread preview image is in the image area */
    uint8_t pad1[3];
    int32_t frame_counter;   /* incremented by every publication of blobs */
    int32_t num_blobs;       /* 0 to 3 */
    blob_type blobs[3];
    uint8_t frame;           /* first byte of the image area */
    uint8_t pad2[3];
} comm_struct;

#define OVX_WII_IMAGE_WIDTH 512
#define OVX_WII_IMAGE_HEIGHT 384
#define OVX_WII_IMAGE_SIZE (OVX_WII_IMAGE_WIDTH * OVX_WII_IMAGE_HEIGHT)

#ifdef __cplusplus
#define OVX_WII_STATIC_ASSERT static_assert
#else
#define OVX_WII_STATIC_ASSERT _Static_assert
#endif
OVX_WII_STATIC_ASSERT(sizeof(command_t) == 4, "command_t is 32 bits");
OVX_WII_STATIC_ASSERT(sizeof(float) == 4, "float32");
OVX_WII_STATIC_ASSERT(sizeof(blob_type) == 12, "blob_type is x, y, score");
OVX_WII_STATIC_ASSERT(offsetof(blob_type, x) == 0, "blob_type.x");
OVX_WII_STATIC_ASSERT(offsetof(blob_type, y) == 4, "blob_type.y");
OVX_WII_STATIC_ASSERT(offsetof(blob_type, score) == 8, "blob_type.score");
OVX_WII_STATIC_ASSERT(sizeof(comm_struct) == 80, "comm_struct is 80 bytes");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, command) == 0, "comm_struct.command");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, threshold) == 4, "comm_struct.threshold");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, min_blob) == 8, "comm_struct.min_blob");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, max_blob) == 12, "comm_struct.max_blob");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, exp_filt_factor) == 16, "comm_struct.exp_filt_factor");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, opt_level) == 20, "comm_struct.opt_level");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, wii_indication) == 24, "comm_struct.wii_indication");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, frame_filled) == 28, "comm_struct.frame_filled");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, frame_counter) == 32, "comm_struct.frame_counter");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, num_blobs) == 36, "comm_struct.num_blobs");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, blobs) == 40, "comm_struct.blobs");
OVX_WII_STATIC_ASSERT(offsetof(comm_struct, frame) == 76, "comm_struct.frame");

OVX_API void ovx_int_setCommand(mmap_s* mmm, command_t cmd);
OVX_API command_t ovx_int_getCommand(mmap_s* mmm);
OVX_API void ovx_int_setWiiIndication(mmap_s* mmm, int new_ind);
OVX_API int ovx_int_getWiiIndication(mmap_s* mmm);
OVX_API void ovx_int_setThreshold(mmap_s* mmm, int val);
OVX_API int ovx_int_getThreshold(mmap_s* mmm);
OVX_API void ovx_int_setMinBlob(mmap_s* mmm, int val);
OVX_API int ovx_int_getMinBlob(mmap_s* mmm);
OVX_API void ovx_int_setMaxBlob(mmap_s* mmm, int val);
OVX_API int ovx_int_getMaxBlob(mmap_s* mmm);
OVX_API void ovx_int_setEff(mmap_s* mmm, float val);
OVX_API float ovx_int_getEff(mmap_s* mmm);
OVX_API void ovx_int_setOptLevel(mmap_s* mmm, int val);
OVX_API int ovx_int_getOptLevel(mmap_s* mmm);

/* Copies all three slots of b (unused ones zeroed by the caller) and counts a new set. */
OVX_API void ovx_int_setBlobs(mmap_s* mmm, blob_type* b, int num_blobs);
/* Copies all three slots into b (room for three), marks the set as seen; the set's count. */
OVX_API int ovx_int_getBlobs(mmap_s* mmm, blob_type* b);
/* True once for every new set published since the last check or read of this process. */
OVX_API bool ovx_int_haveNewBlobs(mmap_s* mmm);

OVX_API bool ovx_int_getFrameFlag(mmap_s* mmm);
/* Publishes the image written before the call. */
OVX_API void ovx_int_setFrameFlag(mmap_s* mmm);
/* Hands the image area back to the producer; the image must not be read after the call. */
OVX_API void ovx_int_resetFrameFlag(mmap_s* mmm);
OVX_API uint8_t* ovx_int_getFramePtr(mmap_s* mmm);
OVX_API int ovx_int_get_com_size(void);

OVX_API void ovx_int_printCmd(const char* prefix, command_t cmd);

OVX_EXTERN_C_END

#endif
