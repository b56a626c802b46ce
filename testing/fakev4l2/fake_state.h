// The emulated cameras behind the libv4l2 double: configuration set by tests, and the state of
// each open descriptor (streaming buffers, the ready pipe).
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/fakev4l2/fake_v4l2.h"

namespace fakev4l2 {

struct Interval {
    uint32_t type = V4L2_FRMIVAL_TYPE_DISCRETE;
    v4l2_fract discrete{};
    v4l2_frmival_stepwise stepwise{};
};

struct Size {
    uint32_t type = V4L2_FRMSIZE_TYPE_DISCRETE;
    v4l2_frmsize_discrete discrete{};
    v4l2_frmsize_stepwise stepwise{};
    std::vector<Interval> intervals;
};

struct Format {
    uint32_t fourcc = 0;
    std::string description;
    std::vector<Size> sizes;
};

struct FailRule {
    int err = 0;
    unsigned after = 0;
    int times = 0; // -1: for good
};

struct Camera {
    std::string path;
    std::string card;
    uint32_t capabilities = 0;
    bool own_device_caps = false;
    uint32_t device_caps = 0;
    int open_error = 0;
    std::vector<Format> formats;

    int grant_buffers = -1; // negative: as many as asked
    uint32_t grant_w = 0;
    uint32_t grant_h = 0;
    uint32_t substitute_fourcc = 0;
    uint32_t line_padding = 0;
    std::map<unsigned long, FailRule> failures;
    bool mmap_fails = false;
    unsigned mmap_after = 0;
    fakev4l2_delivery delivery = FAKEV4L2_FRAMES;
    uint32_t bytesused = 0;
    fakev4l2_source_fn source = nullptr;
    void* source_user = nullptr;

    std::map<unsigned long, unsigned> calls;
    bool have_format = false;
    v4l2_pix_format last_format{};
    bool have_parm = false;
    v4l2_fract last_timeperframe{};
    unsigned last_reqbufs = 0;
    unsigned dequeued = 0;
    bool streaming = false;
};

struct Buffer {
    size_t length = 0;
    uint32_t offset = 0;
    bool queued = false; // owned by the device (waiting or ready)
    void* mapping = nullptr;
};

// One open descriptor of a camera.
struct Handle {
    int cam = -1;
    int fd = -1;       // handed to the driver
    int reader = -1;   // a second read end of the ready pipe, kept while fd is swapped
    int writer = -1;   // one byte per ready buffer
    bool err_swapped = false;
    bool streaming = false;
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t fourcc = 0;
    uint32_t padding = 0; // bytes after each line
    size_t image_size = 0;
    std::vector<Buffer> buffers;
    std::deque<unsigned> waiting; // queued, not yet filled
    std::deque<unsigned> ready;   // filled (a byte in the pipe for each)
    std::vector<uint8_t> grey;
};

struct Mapping {
    int fd;
    unsigned index;
    size_t length;
};

struct World {
    std::recursive_mutex mx;
    std::vector<std::unique_ptr<Camera>> cameras;
    std::map<int, std::unique_ptr<Handle>> handles; // by descriptor
    std::map<void*, Mapping> mappings;
};

World& world();
Camera* camera(int cam); // null for an unknown number (caller holds the lock)

// Bytes of one line of the format's first plane without padding.
size_t packed_line_bytes(uint32_t fourcc, uint32_t w);
// Bytes of one image of the format with `padding` bytes after every line of every plane.
size_t image_bytes(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t padding = 0);
// Encodes the w x h grey image into the buffer in the given pixel format, every line followed
// by `padding` bytes of 0xFF.
void encode(uint32_t fourcc, const uint8_t* grey, uint32_t w, uint32_t h, uint32_t padding,
            uint8_t* out, size_t out_size);

} // namespace fakev4l2
