/* Blob extraction (module image_process): stripes of lit pixels are joined into connected
 * regions, the regions of one frame become at most a few blobs with weighted centres, and the
 * stripes and blobs are painted into an optional preview bitmap.
 *
 * Calling order: ovx_int_prepare_for_processing once when the device opens (sensor width), then
 * per frame the frame's stripes in line order (ovx_int_to_stripes on a bitmap, or one
 * ovx_int_add_stripe per decoded stripe) closed by exactly one ovx_int_stripes_to_blobs;
 * ovx_int_cleanup_after_processing when the device closes.
 *
 * The stripe and region state is process-wide and unlocked: one capture thread uses it. The three
 * drawing functions touch no module state and may run on any thread on an image the caller owns.
 *
 * Stripes are checked against the image before they are used: a stripe whose line is not inside
 * the image, whose x range is inverted or reaches past the image's width (in stripe x units), or
 * which would exceed the w / 2 + 1 stripes a line can hold, is dropped; the drops of a frame are
 * logged once when the frame ends. */
#ifndef OVIX_CORE_BLOBS_IMAGE_H
#define OVIX_CORE_BLOBS_IMAGE_H

#include <stdbool.h>
#include <stdint.h>

#include "common/export.h"
#include "core/capture/cal.h"

OVX_EXTERN_C_BEGIN

/* The image that stripes refer to and previews are drawn into. */
typedef struct {
    int w; /* width in pixels */
    int h; /* height in lines */
    unsigned char*
        bitmap;  /* w x h grey values, row-major from the top; null: no drawing, no dump */
    float ratio; /* stripe x units per bitmap column: 1, or 2 for cameras sending half columns */
} image_t;

/* One horizontal run of lit pixels on one line. */
typedef struct {
    uint32_t vline;  /* line, 0 at the top */
    uint32_t hstart; /* x of the first pixel, stripe x units */
    uint32_t hstop;  /* x of the last pixel, inclusive */
    uint32_t sum_x;  /* sum over the run of (x - hstart) * weight */
    uint32_t sum;    /* sum of the weights */
    uint32_t points; /* number of pixels */
} stripe_t;

/* Allocates the two line buffers (w / 2 + 1 stripes each) unless they exist; a later call with
 * another width keeps them. Decides the debug state (letter p of OVIX_DBG) on first use. */
OVX_API void ovx_int_prepare_for_processing(int w, int h);
/* Frees the line buffers; the next preparation allocates anew. */
OVX_API void ovx_int_cleanup_after_processing(void);

/* Scans img->bitmap (nonzero = lit) and adds every run of lit pixels as a stripe, weighted by
 * the grey values, lines top to bottom and runs left to right. */
OVX_API void ovx_int_to_stripes(image_t* img);
/* Joins one stripe into the regions of the frame and paints it (value 128) into the bitmap.
 * Always true: a rejected stripe is counted and reported at the end of the frame. */
OVX_API bool ovx_int_add_stripe(stripe_t* stripe, image_t* img);
/* Ends the frame: the first num_blobs regions (in the order they were finished) whose pixel
 * count lies in [min_pts, max_pts] become blt->blobs[0..], blt->num_blobs their count. A blob's
 * x, y are pixels from the image centre, x growing towards column 0 and y towards line 0; score
 * is its pixel count. blt->blobs must have room for num_blobs entries. Returns 0. */
OVX_API int ovx_int_stripes_to_blobs(int num_blobs, bloblist_type* blt, int min_pts, int max_pts,
                                     image_t* img);

/* White cross of arm length size around bitmap column x, line y; clipped to the bitmap. The
 * bitmap must not be null. */
OVX_API void ovx_int_draw_cross(image_t* img, int x, int y, int size);
/* White filled square around (x, y); x in stripe x units; x, y >= 0. */
OVX_API void ovx_int_draw_square(image_t* img, int x, int y, int size);
/* White rectangle outline from (x1, y1) to (x2, y2); x in stripe x units; 0 <= x1 <= x2,
 * 0 <= y1 <= y2. */
OVX_API void ovx_int_draw_empty_square(image_t* img, int x1, int y1, int x2, int y2);

OVX_EXTERN_C_END

#endif
