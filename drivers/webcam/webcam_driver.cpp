// The webcam driver's five entry points for the run loop: one source for the infrared-point
// build (libwc) and the face-tracking build (libft, OVX_WEBCAM_FACE_BUILD).
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libv4l2.h>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "core/blobs/image.h"
#include "core/prefs/field_of_view.h"
#include "core/prefs/wc_driver_prefs.h"
#include "drivers/runloop/runloop.h"
#include "drivers/webcam/capture_mode.h"
#include "drivers/webcam/frame_convert.h"
#include "drivers/webcam/capture_time.h"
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

using ovx_webcam::fourcc_text;

// A device may hand back another pixel format than the one asked for (an MJPEG-only camera
// answers MJPG to a request for YUYV); its bytes would be read as the wrong format and give
// garbage spots, so the set-up stops and says what to change.
bool format_is_usable(uint32_t requested, uint32_t granted) {
    if (granted != requested) {
        ovx_int_log_message(
            "The camera cannot deliver pixel format %s: it answered %s instead. Set the "
            "Pixel-format of the webcam to one the camera lists (`ovix devices` shows them) "
            "that is %s.\n",
            fourcc_text(requested).c_str(), fourcc_text(granted).c_str(),
            ovx_webcam::readable_formats_text().c_str());
        return false;
    }
    return true;
}

// The capture mode the configuration asks for. A Resolution or Fps that cannot be read is
// left out (`ovix config check` names it), so the camera's own list decides.
ovx_webcam::Wish configured_mode() {
    ovx_webcam::Wish wish;
    if (const char* pixfmt = ovx_int_wc_get_pixfmt())
        wish.pixel_format = pixfmt;
    int w = 0;
    int h = 0;
    if (!ovx_int_wc_get_resolution(&w, &h))
        ovx_int_log_message("The Resolution of the webcam cannot be read (it reads like "
                            "\"640 x 480\"): taking a size the camera lists.\n");
    else if (w > 0 && h > 0) {
        wish.w = w;
        wish.h = h;
    }
    int num = 0;
    int den = 0;
    if (!ovx_int_wc_get_fps(&num, &den))
        ovx_int_log_message("The Fps of the webcam cannot be read (it reads like \"30/1\"): "
                            "taking a rate the camera lists.\n");
    else if (num > 0 && den > 0) {
        wish.fps_num = num;
        wish.fps_den = den;
    }
    return wish;
}

// Picks the mode among those the camera lists, so that a configuration without Pixel-format
// (what `ovix config init` writes when the camera is not connected) starts all the same.
bool choose_capture_mode(const char* camera, ovx_webcam::Choice* choice) {
    webcam_formats listing{};
    enum_formats_of_device(wc_info.fd, &listing);
    const std::vector<ovx_webcam::Mode> modes = ovx_webcam::modes_of(listing);
    ovx_int_enum_webcam_formats_cleanup(&listing);
    const ovx_webcam::Wish wish = configured_mode();
    *choice = ovx_webcam::choose_mode(modes, wish);
    if (choice->verdict != ovx_webcam::Verdict::chosen) {
        const std::string why = ovx_webcam::failure_text(*choice, modes, wish);
        ovx_int_log_message("Webcam '%s': %s.\n", camera, why.c_str());
        ovx_int_cal_set_reason(("webcam '" + std::string(camera) + "': " + why).c_str());
        return false;
    }
    ovx_int_log_message("%s.\n", ovx_webcam::chosen_text(*choice, wish).c_str());
    return true;
}

bool set_capture_format(camera_control_block* ccb, const ovx_webcam::Mode& mode) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(mode.w);
    fmt.fmt.pix.height = static_cast<uint32_t>(mode.h);
    wc_info.fourcc = mode.fourcc;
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

void set_stream_params(const ovx_webcam::Mode& mode) {
    if (mode.interval_num <= 0 || mode.interval_den <= 0)
        return; // no rate known to ask for: the camera keeps its own
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(mode.interval_num);
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(mode.interval_den);
    // Many cameras have no frame-rate control and refuse the request; they stream all the same,
    // at their own rate.
    if (v4l2_ioctl(wc_info.fd, VIDIOC_S_PARM, &parm) != 0) {
        ovx_int_log_message("The camera has no frame-rate control (%s): it runs at its own rate, "
                            "not at the %d/%d fps asked for.\n",
                            strerror(errno), mode.interval_den, mode.interval_num);
    }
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
        ovx_int_cal_set_reason(("no camera named '" + std::string(ccb->device.device_id) +
                                "' is connected, or it cannot be opened (`ovix devices` lists the cameras)")
                                   .c_str());
        return -1;
    }
    wc_info = webcam_info{};
    wc_info.expecting_blobs = kMaxBlobs;
    wc_info.fd = fd;
    if (!ovx_int_wc_init_prefs())
        ovx_int_log_message("Can't read webcam prefs!\n");
    ovx_webcam::Choice mode;
    if (!choose_capture_mode(ccb->device.device_id, &mode) || !set_capture_format(ccb, mode.mode))
        return fail_init("Couldn't set capture format!\n", false);
    set_stream_params(mode.mode);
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
    f->time = v4l2_capture_time(
        buf, std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());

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
