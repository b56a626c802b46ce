/* Control side of the libv4l2 test double.
 *
 * The double exports v4l2_open, v4l2_close, v4l2_ioctl, v4l2_mmap and v4l2_munmap with the
 * signatures of <libv4l2.h> and emulates V4L2 cameras behind them: card names, capability
 * bits, pixel formats with discrete, stepwise or continuous frame sizes and frame intervals,
 * memory-mapped streaming buffers, and frames filled from a test-supplied grey image and
 * encoded in the camera's pixel format (YUYV, YU12, YV12, RGB3, BGR3, GREY; any other code fills
 * the buffer with 0xFF bytes, as a compressed format would be unreadable).
 *
 * A camera is a plain file in a test directory; the driver lists that directory when the
 * environment variable OVIX_V4L_DEV_DIR names it. v4l2_open of a registered path hands out the
 * read end of a pipe: the double writes one byte into it for every buffer that is ready, so
 * the driver's plain poll() on the descriptor sees POLLIN|POLLRDNORM exactly when a frame can be
 * dequeued. In FAKEV4L2_SILENT mode no buffer becomes ready (poll times out); in
 * FAKEV4L2_POLLERR mode the descriptor is swapped (dup2) for a pipe end whose reader is gone,
 * so poll reports POLLERR. Paths that are not registered are opened as ordinary files, and
 * every request on them fails with ENOTTY, as on a file that is not a video device.
 *
 * A test links the double ahead of the real libv4l2, so the driver library's v4l2 calls bind to
 * it. All functions are thread-safe; the frame source runs on the thread that dequeues. */
#ifndef OVIX_TESTING_FAKEV4L2_FAKE_V4L2_H
#define OVIX_TESTING_FAKEV4L2_FAKE_V4L2_H

#include <stddef.h>
#include <stdint.h>

#define FAKEV4L2_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    FAKEV4L2_FRAMES = 0,  /* every queued buffer is ready at once while streaming */
    FAKEV4L2_SILENT = 1,  /* nothing becomes ready; buffers already ready are taken back */
    FAKEV4L2_POLLERR = 2  /* the descriptor reports POLLERR */
} fakev4l2_delivery;

/* Fills the w x h grey image of frame `sequence` (0 for the first frame dequeued after the
 * camera was added); the double encodes it into the buffer. The image is cleared beforehand. */
typedef void (*fakev4l2_source_fn)(void* user, unsigned sequence, unsigned w, unsigned h,
                                   uint8_t* grey);

/* Forgets every camera; requests on descriptors still open then fail with ENODEV. */
FAKEV4L2_API void fakev4l2_reset(void);

/* Registers a camera at path (creating an empty file there when none exists); returns its
 * number. capabilities are the V4L2_CAP_* bits reported by VIDIOC_QUERYCAP. */
FAKEV4L2_API int fakev4l2_add_camera(const char* path, const char* card, uint32_t capabilities);
/* The node's own capabilities: VIDIOC_QUERYCAP then answers the camera's capabilities with
 * V4L2_CAP_DEVICE_CAPS added, and these in device_caps, as a node of a device with several
 * nodes does (a UVC camera's metadata node: V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING under the
 * same card name). A node without V4L2_CAP_VIDEO_CAPTURE here refuses video capture requests
 * (formats, buffers) with EINVAL. Without this call device_caps equals capabilities. */
FAKEV4L2_API void fakev4l2_set_device_caps(int cam, uint32_t device_caps);
/* v4l2_open of the camera fails with err (0: opens again). */
FAKEV4L2_API void fakev4l2_set_open_error(int cam, int err);

/* Formats, sizes and intervals, each returning its index within its parent. */
FAKEV4L2_API int fakev4l2_add_format(int cam, uint32_t fourcc, const char* description);
FAKEV4L2_API int fakev4l2_add_discrete_size(int cam, int fmt, unsigned w, unsigned h);
/* type is V4L2_FRMSIZE_TYPE_STEPWISE or _CONTINUOUS; such a size is the format's only one. */
FAKEV4L2_API int fakev4l2_add_stepwise_size(int cam, int fmt, unsigned type, unsigned min_w,
                                            unsigned max_w, unsigned step_w, unsigned min_h,
                                            unsigned max_h, unsigned step_h);
FAKEV4L2_API void fakev4l2_add_discrete_interval(int cam, int fmt, int size, unsigned num,
                                                 unsigned den);
/* type is V4L2_FRMIVAL_TYPE_STEPWISE or _CONTINUOUS (or any other value, to test rejection). */
FAKEV4L2_API void fakev4l2_add_stepwise_interval(int cam, int fmt, int size, unsigned type,
                                                 unsigned min_num, unsigned min_den,
                                                 unsigned max_num, unsigned max_den,
                                                 unsigned step_num, unsigned step_den);

/* At most `count` buffers are granted by VIDIOC_REQBUFS; negative (the default): as many as
 * asked. */
FAKEV4L2_API void fakev4l2_grant_buffers(int cam, int count);
/* VIDIOC_S_FMT answers this size instead of the requested one (0 x 0: the requested one). */
FAKEV4L2_API void fakev4l2_grant_size(int cam, unsigned w, unsigned h);
/* VIDIOC_S_FMT answers this pixel format whatever was asked (0: the requested one), as a
 * camera does that has only that format; frames are then encoded in it. */
FAKEV4L2_API void fakev4l2_substitute_format(int cam, uint32_t fourcc);
/* Every line (of each plane) is padded by this many bytes, which hold 0xFF: bytesperline and
 * sizeimage grow accordingly, and a reader that ignores bytesperline sees a sheared image with
 * bright stripes. 0: packed lines.
 * A camera without frame-rate control: fakev4l2_fail_request(cam, VIDIOC_S_PARM, ENOTTY, 0, -1). */
FAKEV4L2_API void fakev4l2_set_line_padding(int cam, uint32_t bytes);
/* The request fails with err after `after` further successful calls, `times` times in a row
 * (-1: for good). A later call for the same request replaces the rule. */
FAKEV4L2_API void fakev4l2_fail_request(int cam, unsigned long request, int err, unsigned after,
                                        int times);
/* v4l2_mmap fails (ENOMEM) after `after` further successful mappings. */
FAKEV4L2_API void fakev4l2_fail_mmap(int cam, unsigned after);
FAKEV4L2_API void fakev4l2_set_delivery(int cam, fakev4l2_delivery mode);
/* bytesused reported for every frame (0: the full image size). May exceed the buffer. */
FAKEV4L2_API void fakev4l2_set_bytesused(int cam, uint32_t bytes);
FAKEV4L2_API void fakev4l2_set_source(int cam, fakev4l2_source_fn fn, void* user);

/* What happened. */
FAKEV4L2_API unsigned fakev4l2_open_descriptors(void); /* camera descriptors open now */
FAKEV4L2_API unsigned fakev4l2_mapped_buffers(void);   /* mappings not yet undone */
FAKEV4L2_API int fakev4l2_is_streaming(int cam);
FAKEV4L2_API unsigned fakev4l2_frames_dequeued(int cam);
/* Successful and failed calls of a request on the camera since it was added. */
FAKEV4L2_API unsigned fakev4l2_request_count(int cam, unsigned long request);
/* The last VIDIOC_S_FMT and VIDIOC_S_PARM as received; false when none came. */
FAKEV4L2_API int fakev4l2_last_format(int cam, uint32_t* w, uint32_t* h, uint32_t* fourcc,
                                      uint32_t* field);
FAKEV4L2_API int fakev4l2_last_timeperframe(int cam, uint32_t* num, uint32_t* den);
FAKEV4L2_API unsigned fakev4l2_last_reqbufs_count(int cam); /* buffers asked for */

#ifdef __cplusplus
}
#endif

#endif
