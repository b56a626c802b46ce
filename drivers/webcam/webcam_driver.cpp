// The webcam driver's five entry points for the run loop: one source for the infrared-point
// build (libwc) and the face-tracking build (libft, OVX_WEBCAM_FACE_BUILD).
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <libv4l2.h>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "core/blobs/image.h"
#include "core/prefs/field_of_view.h"
#include "core/prefs/wc_driver_prefs.h"
#include "drivers/runloop/runloop.h"
#include "drivers/webcam/frame_convert.h"
#include "drivers/webcam/frame_wait.h"
#include "drivers/webcam/webcam_buffers.h"
#include "drivers/webcam/webcam_device.h"
#ifdef OVX_WEBCAM_FACE_BUILD
#include "drivers/webcam/face_detect.h"
#endif

webcam_info wc_info;

namespace {

constexpr const char* kModule = "webcam";
constexpr int kMaxBlobs = 3;

// The four characters of a pixel format code, printable for a message.
struct FourccText {
    char text[5];
};
FourccText text_of(uint32_t code) {
    FourccText t{};
    for (unsigned i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        t.text[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return t;
}

// A device may hand back another pixel format than the one asked for (an MJPEG-only camera
// answers MJPG to a request for YUYV); its bytes would be read as the wrong format and give
// garbage spots, so the set-up stops and says what to change.
bool format_is_usable(uint32_t requested, uint32_t granted) {
    if (granted != requested) {
        ovx_int_log_message(
            "The camera cannot deliver pixel format %s: it answered %s instead. Set the "
            "Pixel-format of the webcam to one the camera lists (`ovix devices` shows them) "
            "that is YUYV, YU12, YV12, RGB3 or BGR3.\n",
            text_of(requested).text, text_of(granted).text);
        return false;
    }
    if (!bw_image_supports(granted)) {
        ovx_int_log_message(
            "Pixel format %s cannot be converted: set the Pixel-format of the webcam to YUYV, "
            "YU12, YV12, RGB3 or BGR3 (`ovix devices` shows what the camera offers).\n",
            text_of(granted).text);
        return false;
    }
    return true;
}

bool set_capture_format(camera_control_block* ccb) {
    const char* pixfmt = ovx_int_wc_get_pixfmt();
    if (pixfmt == nullptr) {
        ovx_int_log_message("No pixel format specified!\n");
        return false;
    }
    int w = 0;
    int h = 0;
    if (!ovx_int_wc_get_resolution(&w, &h))
        return false;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(w);
    fmt.fmt.pix.height = static_cast<uint32_t>(h);
    wc_info.fourcc = fourcc_of(pixfmt);
    fmt.fmt.pix.pixelformat = wc_info.fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (v4l2_ioctl(wc_info.fd, VIDIOC_S_FMT, &fmt) != 0) {
        if (errno == EBUSY)
            ovx_int_log_message("Can't switch formats right now!\n");
        else if (errno == EINVAL)
            ovx_int_log_message("Using wrong data to switch formats!\n");
        return false;
    }
    // A device that answers an empty frame would leave nothing to convert or track.
    if (fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0) {
        ovx_int_log_message("Device accepted an empty frame size (%u x %u)!\n",
                            fmt.fmt.pix.width, fmt.fmt.pix.height);
        return false;
    }
    if (!format_is_usable(wc_info.fourcc, fmt.fmt.pix.pixelformat))
        return false;
    wc_info.w = static_cast<int>(fmt.fmt.pix.width);
    wc_info.h = static_cast<int>(fmt.fmt.pix.height);
    wc_info.stride = fmt.fmt.pix.bytesperline;
    ccb->pixel_width = fmt.fmt.pix.width;
    ccb->pixel_height = fmt.fmt.pix.height;
    // Blobs come in image pixels from the centre, so the lens's field of view spans the width.
    ccb->field_of_view = ovx_int_wc_get_field_of_view();
    ccb->blob_space_width = fmt.fmt.pix.width;
    wc_info.bw_frame = static_cast<uint8_t*>(
        ovx_int_my_malloc(static_cast<size_t>(wc_info.w) * static_cast<size_t>(wc_info.h)));
    ovx_int_log_message("Switch of the format successfull!\n");
    return true;
}

bool set_stream_params() {
    int num = 0;
    int den = 0;
    if (!ovx_int_wc_get_fps(&num, &den)) {
        ovx_int_log_message("I don't understand fps specification!\n");
        return false;
    }
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The setting is frames per second; the device wants seconds per frame.
    parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(den);
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(num);
    // Many cameras have no frame-rate control and refuse the request; they stream all the same,
    // at their own rate.
    if (v4l2_ioctl(wc_info.fd, VIDIOC_S_PARM, &parm) != 0) {
        ovx_int_log_message("The camera has no frame-rate control (%s): it runs at its own rate, "
                            "not at the configured %d/%d.\n",
                            strerror(errno), num, den);
    }
    return true;
}

void read_img_processing_prefs() {
#ifdef OVX_WEBCAM_FACE_BUILD
    wc_info.threshold = 0; // the face detector wants plain luminance
#else
    wc_info.threshold = static_cast<unsigned>(std::max(0, ovx_int_wc_get_threshold()));
#endif
    wc_info.min_blob_pixels = ovx_int_wc_get_min_blob();
    wc_info.max_blob_pixels = ovx_int_wc_get_max_blob();
    wc_info.flip = ovx_int_wc_get_flip();
}

// The frame bitmap and the device descriptor, whichever are held.
void close_device() {
    free(wc_info.bw_frame);
    wc_info.bw_frame = nullptr;
    if (wc_info.fd >= 0)
        v4l2_close(wc_info.fd);
    wc_info.fd = -1;
}

// Everything an initialisation may have opened; the run loop does not call close after a
// failed one.
void release_device() {
    if (buffers != nullptr)
        release_buffers();
    close_device();
    wc_info.buffers = 0;
}

int fail_init(const char* message, bool processing_prepared) {
    ovx_int_log_message("%s", message);
    release_device();
    if (processing_prepared)
        ovx_int_cleanup_after_processing();
    ovx_int_wc_close_prefs();
    return -1;
}

void process_image(image_t* img, frame_type* f) {
#ifdef OVX_WEBCAM_FACE_BUILD
    ovx_int_face_detect(img, f);
#else
    ovx_int_to_stripes(img);
    ovx_int_stripes_to_blobs(kMaxBlobs, &f->bloblist, wc_info.min_blob_pixels,
                             wc_info.max_blob_pixels, img);
    if (wc_info.flip) {
        for (unsigned i = 0; i < f->bloblist.num_blobs; ++i) {
            f->bloblist.blobs[i].x = -f->bloblist.blobs[i].x;
            f->bloblist.blobs[i].y = -f->bloblist.blobs[i].y;
        }
    }
#endif
}

} // namespace

int ovx_int_tracker_init(camera_control_block* ccb) {
    OVX_CHECK(kModule, ccb != nullptr);
    OVX_CHECK(kModule, ccb->device.category == webcam || ccb->device.category == webcam_ft ||
                           ccb->device.category == webcam_ft_landmarks);
    OVX_CHECK(kModule, ccb->device.device_id != nullptr);
    const int fd = search_for_webcam(ccb->device.device_id);
    if (fd < 0) {
        ovx_int_log_message("Couldn't open webcam dev file!\n");
        return -1;
    }
    wc_info = webcam_info{};
    wc_info.expecting_blobs = kMaxBlobs;
    wc_info.fd = fd;
    if (!ovx_int_wc_init_prefs())
        ovx_int_log_message("Can't read webcam prefs!\n");
    if (!set_capture_format(ccb))
        return fail_init("Couldn't set capture format!\n", false);
    if (!set_stream_params())
        return fail_init("Couldn't set stream parameters!\n", false);
    if (!setup_streaming_buffers())
        return fail_init("Couldn't initialize mmap!\n", false);
    read_img_processing_prefs();
    ovx_int_prepare_for_processing(static_cast<int>(ccb->pixel_width),
                                   static_cast<int>(ccb->pixel_height));
    if (ovx_int_tracker_resume() != 0)
        return fail_init("Couldn't start streaming!\n", true);
#ifdef OVX_WEBCAM_FACE_BUILD
    if (!ovx_int_init_face_detect())
        return fail_init("Couldn't initialize facetracking!\n", true);
#endif
    ovx_int_log_message("Webcam initialized OK!\n");
    return 0;
}

int ovx_int_tracker_get_frame(camera_control_block* ccb, frame_type* f, bool* frame_acquired) {
    (void)ccb;
    read_img_processing_prefs();
    f->bloblist.num_blobs = static_cast<unsigned>(wc_info.expecting_blobs);
    f->width = static_cast<unsigned>(wc_info.w);
    f->height = static_cast<unsigned>(wc_info.h);

    v4l2_buffer buf{};
    switch (wait_and_dequeue(wc_info.fd, &buf)) {
    case FrameWait::ready:
        break;
    case FrameWait::none:
        return 0;
    case FrameWait::failed:
        return -1;
    }
    OVX_CHECK(kModule, buf.index < wc_info.buffers);

    uint8_t* dst = f->bitmap != nullptr ? f->bitmap : wc_info.bw_frame;
    // A device may claim more bytes than its buffer holds; never read past the mapping.
    const size_t bytes = std::min<size_t>(buf.bytesused, buffers[buf.index].length);
    get_bw_image_lines(wc_info.fourcc, static_cast<const uint8_t*>(buffers[buf.index].start),
                       bytes, wc_info.stride, wc_info.w, wc_info.h, wc_info.threshold, dst);
    if (v4l2_ioctl(wc_info.fd, VIDIOC_QBUF, &buf) != 0)
        ovx_int_log_message("Error queuing buffer!\n");

    image_t img{wc_info.w, wc_info.h, dst, 1.0f};
    process_image(&img, f);
    *frame_acquired = true;
    return 0;
}

int ovx_int_tracker_pause(void) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2_ioctl(wc_info.fd, VIDIOC_STREAMOFF, &type) != 0) {
        ovx_int_log_message("Problem stopping streaming!\n");
        return -1;
    }
    ovx_int_log_message("Streaming stopped!\n");
    return 0;
}

int ovx_int_tracker_resume(void) {
    ovx_int_log_message("Queuing buffers...\n");
    for (unsigned i = 0; i < wc_info.buffers; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (v4l2_ioctl(wc_info.fd, VIDIOC_QBUF, &buf) != 0) {
            ovx_int_log_message("Queuing of buffer failed...\n");
            return -1;
        }
    }
    ovx_int_log_message("Buffers queued, starting to stream!\n");
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2_ioctl(wc_info.fd, VIDIOC_STREAMON, &type) != 0) {
        ovx_int_log_message("Start of streaming failed!\n");
        return -1;
    }
    return 0;
}

int ovx_int_tracker_close(void) {
    ovx_int_log_message("Webcam shutting down!\n");
    release_buffers();
    close_device();
#ifdef OVX_WEBCAM_FACE_BUILD
    ovx_int_stop_face_detect();
#endif
    ovx_int_log_message("Webcam shut down!\n");
    ovx_int_cleanup_after_processing();
    ovx_int_wc_close_prefs();
    return 0;
}
