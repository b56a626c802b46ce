// The tests' side of the libv4l2 double: cameras are described and steered here.
#include <fcntl.h>
#include <unistd.h>

#include "testing/fakev4l2/fake_state.h"
#include "testing/fakev4l2/fake_handles.h"

namespace fakev4l2 {

// Builds and steers the emulated cameras that the libv4l2 double answers from, and reports what
// the code under test did with them. Everything lives in one World, created on first use, and the
// exported functions take its lock before they touch it. A test adds a camera, then formats, sizes
// and intervals under it, using the number each step returns to address the next. Setters mostly
// store a value that the v4l2 calls read later, while the delivery mode also acts on open
// descriptors at once. The query functions at the end read counters and copies left behind by
// those calls.
World& world() {
    static World w;
    return w;
}

// The returned pointer survives later additions, since the vector holds owning pointers and only
// those move. It ends with fakev4l2_reset.
Camera* camera(int cam) {
    auto& cams = world().cameras;
    if (cam < 0 || static_cast<size_t>(cam) >= cams.size())
        return nullptr;
    return cams[static_cast<size_t>(cam)].get();
}

namespace {

// Points into a vector of values, so adding another format can invalidate it. Use it under the
// same lock and do not keep it.
Format* format(int cam, int fmt) {
    Camera* c = camera(cam);
    if (c == nullptr || fmt < 0 || static_cast<size_t>(fmt) >= c->formats.size())
        return nullptr;
    return &c->formats[static_cast<size_t>(fmt)];
}

Size* size(int cam, int fmt, int sz) {
    Format* f = format(cam, fmt);
    if (f == nullptr || sz < 0 || static_cast<size_t>(sz) >= f->sizes.size())
        return nullptr;
    return &f->sizes[static_cast<size_t>(sz)];
}

} // namespace
} // namespace fakev4l2

using namespace fakev4l2;

extern "C" {

// Descriptors and mappings stay registered, so both leak counters still include them. An ioctl on
// such a descriptor then fails with ENODEV, and closing it still works.
FAKEV4L2_API void fakev4l2_reset(void) {
    std::lock_guard lock(world().mx);
    world().cameras.clear();
    // A descriptor left open must not reach a camera added later under the same number.
    for (auto& [fd, h] : world().handles)
        h->cam = -1;
}

FAKEV4L2_API int fakev4l2_add_camera(const char* path, const char* card, uint32_t capabilities) {
    std::lock_guard lock(world().mx);
    // Makes the path exist on disk, leaving the content of an existing file alone. The camera is
    // registered even if this fails, because v4l2_open compares the path string first.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    auto c = std::make_unique<Camera>();
    c->path = path;
    c->card = card;
    c->capabilities = capabilities;
    world().cameras.push_back(std::move(c));
    // The number is the position in the list: 0 for the first camera, and 0 again after a reset.
    return static_cast<int>(world().cameras.size() - 1);
}

FAKEV4L2_API void fakev4l2_set_device_caps(int cam, uint32_t device_caps) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam)) {
        // The flag tells a device_caps of 0 apart from one that was not set. With 0 set here,
        // S_FMT and REQBUFS are refused as on a non-capture node.
        c->own_device_caps = true;
        c->device_caps = device_caps;
    }
}

FAKEV4L2_API void fakev4l2_set_open_error(int cam, int err) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam))
        c->open_error = err;
}

FAKEV4L2_API int fakev4l2_add_format(int cam, uint32_t fourcc, const char* description) {
    std::lock_guard lock(world().mx);
    Camera* c = camera(cam);
    if (c == nullptr)
        return -1;
    c->formats.push_back(Format{fourcc, description, {}});
    // Also the index under which VIDIOC_ENUM_FMT lists the format.
    return static_cast<int>(c->formats.size() - 1);
}

FAKEV4L2_API int fakev4l2_add_discrete_size(int cam, int fmt, unsigned w, unsigned h) {
    std::lock_guard lock(world().mx);
    Format* f = format(cam, fmt);
    if (f == nullptr)
        return -1;
    Size s;
    s.discrete = {w, h};
    f->sizes.push_back(s);
    return static_cast<int>(f->sizes.size() - 1);
}

FAKEV4L2_API int fakev4l2_add_stepwise_size(int cam, int fmt, unsigned type, unsigned min_w,
                                            unsigned max_w, unsigned step_w, unsigned min_h,
                                            unsigned max_h, unsigned step_h) {
    std::lock_guard lock(world().mx);
    Format* f = format(cam, fmt);
    if (f == nullptr)
        return -1;
    Size s;
    s.type = type;
    // Reported for a type other than discrete; the type is stored as given, without a check.
    s.stepwise = {min_w, max_w, step_w, min_h, max_h, step_h};
    f->sizes.push_back(s);
    return static_cast<int>(f->sizes.size() - 1);
}

FAKEV4L2_API void fakev4l2_add_discrete_interval(int cam, int fmt, int sz, unsigned num,
                                                 unsigned den) {
    std::lock_guard lock(world().mx);
    if (Size* s = size(cam, fmt, sz)) {
        Interval i;
        // Seconds per frame as a fraction: 1 and 30 mean 30 frames per second.
        i.discrete = {num, den};
        s->intervals.push_back(i);
    }
}

FAKEV4L2_API void fakev4l2_add_stepwise_interval(int cam, int fmt, int sz, unsigned type,
                                                 unsigned min_num, unsigned min_den,
                                                 unsigned max_num, unsigned max_den,
                                                 unsigned step_num, unsigned step_den) {
    std::lock_guard lock(world().mx);
    if (Size* s = size(cam, fmt, sz)) {
        Interval i;
        i.type = type;
        i.stepwise = {{min_num, min_den}, {max_num, max_den}, {step_num, step_den}};
        s->intervals.push_back(i);
    }
}

// Caps what REQBUFS grants: with 2, a request for 4 gets 2. A negative count lifts the cap, and 0
// leaves no buffers, so STREAMON fails.
FAKEV4L2_API void fakev4l2_grant_buffers(int cam, int count) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam))
        c->grant_buffers = count;
}

// Takes effect only when both values are nonzero; a zero in either lets the requested size
// through.
FAKEV4L2_API void fakev4l2_grant_size(int cam, unsigned w, unsigned h) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam)) {
        c->grant_w = w;
        c->grant_h = h;
    }
}

FAKEV4L2_API void fakev4l2_substitute_format(int cam, uint32_t fourcc) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam))
        c->substitute_fourcc = fourcc;
}

FAKEV4L2_API void fakev4l2_set_line_padding(int cam, uint32_t bytes) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam))
        c->line_padding = bytes;
}

// Lets the first `after` calls pass, then fails the next `times`. A new rule for the same request
// replaces the old one.
FAKEV4L2_API void fakev4l2_fail_request(int cam, unsigned long request, int err, unsigned after,
                                        int times) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam))
        c->failures[request] = FailRule{err, after, times};
}

FAKEV4L2_API void fakev4l2_fail_mmap(int cam, unsigned after) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam)) {
        c->mmap_fails = true;
        c->mmap_after = after;
    }
}

FAKEV4L2_API void fakev4l2_set_delivery(int cam, fakev4l2_delivery mode) {
    std::lock_guard lock(world().mx);
    Camera* c = camera(cam);
    if (c == nullptr)
        return;
    // Stored first, because apply_delivery reads the mode from the camera. Descriptors opened
    // later pick it up in open_camera.
    c->delivery = mode;
    for (auto& [fd, h] : world().handles)
        if (h->cam == cam)
            apply_delivery(*c, *h);
}

FAKEV4L2_API void fakev4l2_set_bytesused(int cam, uint32_t bytes) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam))
        c->bytesused = bytes;
}

// The callback fills one grey byte per pixel and runs without the lock. With null the frames are
// all zero grey.
FAKEV4L2_API void fakev4l2_set_source(int cam, fakev4l2_source_fn fn, void* user) {
    std::lock_guard lock(world().mx);
    if (Camera* c = camera(cam)) {
        c->source = fn;
        c->source_user = user;
    }
}

FAKEV4L2_API unsigned fakev4l2_open_descriptors(void) {
    std::lock_guard lock(world().mx);
    return static_cast<unsigned>(world().handles.size());
}

FAKEV4L2_API unsigned fakev4l2_mapped_buffers(void) {
    std::lock_guard lock(world().mx);
    return static_cast<unsigned>(world().mappings.size());
}

FAKEV4L2_API int fakev4l2_is_streaming(int cam) {
    std::lock_guard lock(world().mx);
    Camera* c = camera(cam);
    return c != nullptr && c->streaming ? 1 : 0;
}

FAKEV4L2_API unsigned fakev4l2_frames_dequeued(int cam) {
    std::lock_guard lock(world().mx);
    Camera* c = camera(cam);
    return c == nullptr ? 0 : c->dequeued;
}

// Includes calls that failed by rule. The lookup uses find so that asking does not create an
// entry.
FAKEV4L2_API unsigned fakev4l2_request_count(int cam, unsigned long request) {
    std::lock_guard lock(world().mx);
    Camera* c = camera(cam);
    if (c == nullptr)
        return 0;
    auto it = c->calls.find(request);
    return it == c->calls.end() ? 0 : it->second;
}

// Gives the format as the caller requested it, before any granted size or substitute is applied.
// The outputs stay untouched when 0 is returned.
FAKEV4L2_API int fakev4l2_last_format(int cam, uint32_t* w, uint32_t* h, uint32_t* fourcc,
                                      uint32_t* field) {
    std::lock_guard lock(world().mx);
    Camera* c = camera(cam);
    if (c == nullptr || !c->have_format)
        return 0;
    *w = c->last_format.width;
    *h = c->last_format.height;
    *fourcc = c->last_format.pixelformat;
    *field = c->last_format.field;
    return 1;
}

FAKEV4L2_API int fakev4l2_last_timeperframe(int cam, uint32_t* num, uint32_t* den) {
    std::lock_guard lock(world().mx);
    Camera* c = camera(cam);
    if (c == nullptr || !c->have_parm)
        return 0;
    *num = c->last_timeperframe.numerator;
    *den = c->last_timeperframe.denominator;
    return 1;
}

// The count asked for, before the cap from fakev4l2_grant_buffers.
FAKEV4L2_API unsigned fakev4l2_last_reqbufs_count(int cam) {
    std::lock_guard lock(world().mx);
    Camera* c = camera(cam);
    return c == nullptr ? 0 : c->last_reqbufs;
}

} // extern "C"
