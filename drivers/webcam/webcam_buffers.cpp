/*
 * Obtains the capture device's streaming buffers from V4L2 and maps them into the process, so
 * frames can be read straight from the driver's memory. Set-up first settles how many buffers are
 * granted, then queries each one for its offset and length and maps it. The count in wc_info and
 * the array behind buffers belong together: release walks the array by that count, so it must stay
 * unchanged until the mappings are gone. The device must already be open in wc_info.fd.
 */
#include "drivers/webcam/webcam_buffers.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <libv4l2.h>

#include "common/utils/utils.h"
#include "drivers/webcam/webcam_device.h"

mmap_buffer* buffers = nullptr;

namespace {

bool request_streaming_buffers() {
    ovx_int_log_message("Setting up buffers for streaming...\n");
    v4l2_requestbuffers req{};
    req.count = kRequestedBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (v4l2_ioctl(wc_info.fd, VIDIOC_REQBUFS, &req) != 0) {
        ovx_int_log_message("Couldn't get streaming buffers! (%s)\n", strerror(errno));
        wc_info.buffers = 0;
        ovx_int_log_message("Request for buffers failed...\n");
        return false;
    }
    // The driver writes the granted count back into req.count, and it may be lower or higher than
    // the number asked for, so the array and the loops go by the granted one.
    if (req.count >= kRequestedBuffers)
        ovx_int_log_message("Got %d buffers...\n", static_cast<int>(req.count));
    else
        ovx_int_log_message("Got fewer buffers than expected! (%d instead of %d)\n",
                            static_cast<int>(req.count), static_cast<int>(kRequestedBuffers));
    wc_info.buffers = req.count;
    if (req.count == 0) {
        ovx_int_log_message("Request for buffers failed...\n");
        return false;
    }
    return true;
}

} // namespace

bool setup_streaming_buffers() {
    if (!request_streaming_buffers())
        return false;
    const size_t bytes = sizeof(mmap_buffer) * wc_info.buffers;
    buffers = static_cast<mmap_buffer*>(ovx_int_my_malloc(bytes));
    // A null start marks an entry as unmapped. If set-up fails at index 3, entries 0 to 2 hold
    // mappings and the rest are still null, so release_buffers skips them.
    std::memset(buffers, 0, bytes);
    for (unsigned i = 0; i < wc_info.buffers; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (v4l2_ioctl(wc_info.fd, VIDIOC_QUERYBUF, &buf) != 0) {
            ovx_int_log_message("Request for buffer failed...\n");
            return false;
        }
        void* start = v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED,
                                wc_info.fd, buf.m.offset);
        if (start == MAP_FAILED) {
            ovx_int_log_message("Mmap failed...\n");
            return false;
        }
        buffers[i] = mmap_buffer{start, buf.length};
    }
    ovx_int_log_message("Mmap setup successfull!\n");
    return true;
}

void release_buffers() {
    if (buffers == nullptr) {
        ovx_int_log_message("Trying to release already released buffers...\n");
        return;
    }
    for (unsigned i = 0; i < wc_info.buffers; ++i) {
        // Entries past a failed set-up were never mapped.
        if (buffers[i].start == nullptr)
            continue;
        if (v4l2_munmap(buffers[i].start, buffers[i].length) != 0)
            ovx_int_log_message("Munmap failed!\n");
    }
    free(buffers);
    // Null again, so a second call returns early instead of unmapping twice.
    buffers = nullptr;
    ovx_int_log_message("Buffers unmapped!\n");
}
