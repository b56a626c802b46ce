/* Scripting interface of the test driver library (built as libwc.so.0 into lib/testdriver/).
 *
 * The library is a complete driver: the run loop plus five driver functions that play back
 * what a test queued. A test that links the library and lets the capture layer load the same
 * file from OVIX_LIB_DIR scripts it with these calls; a test whose driver runs in another
 * process names a script file in OVIX_TESTDRV_SCRIPT instead (see README.md). */
#ifndef OVIX_TESTING_TESTDRIVER_TESTDRIVER_H
#define OVIX_TESTING_TESTDRIVER_TESTDRIVER_H

#include <stdbool.h>
#include <stdint.h>

#include "common/export.h"
#include "core/capture/cal.h"

OVX_EXTERN_C_BEGIN

/* Fills f (width, height, up to 3 blobs and their count, and the face report when the frame
 * is to carry one) and answers 1, answers 0 for no frame
 * or -1 for a device error. Called on the tracking thread, without any lock of the driver. */
typedef int (*ovx_testdrv_source_fn)(void* user, frame_type* f);

typedef struct {
    unsigned init_calls;
    unsigned get_frame_calls;
    unsigned frames_delivered;
    unsigned pause_calls;
    unsigned resume_calls;
    unsigned close_calls;
} ovx_testdrv_counters;

/* Empties the script, drops the source, zeroes the counters; init succeeds, no pacing, no
 * repeat, sensor 640 x 480. */
OVX_API void ovx_testdrv_reset(void);

/* What init answers (0 succeeds). */
OVX_API void ovx_testdrv_set_init_result(int result);
/* The sensor size init writes into the control block. */
OVX_API void ovx_testdrv_set_sensor(unsigned width, unsigned height);

/* Steps played back one per get-frame call, in order. num_blobs above 3 is cut to 3. */
OVX_API void ovx_testdrv_push_frame(unsigned width, unsigned height, unsigned num_blobs,
                                    const blob_type* blobs);
/* The same frame with a face tracker's report of the given confidence (0..1). */
OVX_API void ovx_testdrv_push_face_frame(unsigned width, unsigned height, unsigned num_blobs,
                                         const blob_type* blobs, float confidence);
OVX_API void ovx_testdrv_push_no_frame(void);
OVX_API void ovx_testdrv_push_error(void);

/* Every get-frame call sleeps this long first (0: no pacing). */
OVX_API void ovx_testdrv_set_interval(uint32_t usec);
/* Play the queued steps again from the start when they run out. */
OVX_API void ovx_testdrv_set_repeat(bool repeat);

/* Frames from a function once the queued steps are used up (null: none). */
OVX_API void ovx_testdrv_set_source(ovx_testdrv_source_fn fn, void* user);

/* Replaces the script with the file's (format in README.md): the number of malformed lines,
 * each reported in the log and skipped, or -1 when the file cannot be read. */
OVX_API int ovx_testdrv_load_script(const char* path);

OVX_API ovx_testdrv_counters ovx_testdrv_get_counters(void);
/* Category of the control block of the last init, -1 before any. */
OVX_API int ovx_testdrv_last_category(void);

OVX_EXTERN_C_END

#endif
