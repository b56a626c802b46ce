// The libv4l2 functions as the driver calls them, answered from the emulated cameras.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <libv4l2.h>

#include "testing/fakev4l2/fake_handles.h"

namespace fakev4l2 {
namespace {

// Answers the libv4l2 calls for paths registered as cameras; open and close pass other files on to
// the system. The descriptor handed out is the read end of a pipe holding one byte per ready
// buffer, so polling it behaves like polling a device. An ioctl takes the world's lock, finds the
// descriptor's Handle and Camera, applies failure rules and then runs one handler. Buffers go from
// queued to waiting, become ready once streaming with frame delivery on, and return to the caller
// by dequeueing. Buffers must be requested before they can be mapped, queued or streamed.
void put_token(Handle& h) {
    const char byte = 'f';
    (void)!::write(h.writer, &byte, 1);
}

// Reads through the kept reader, as h.fd may currently be the POLLERR end. The pipe is
// non-blocking, so the loop ends when it is empty.
void drain_tokens(Handle& h) {
    char bytes[64];
    while (::read(h.reader, bytes, sizeof bytes) > 0) {
    }
}

// Called after queueing, after STREAMON and on a mode change, so whichever condition is met last
// releases the waiting buffers. Their order is kept, and each gets its byte in the pipe.
void make_ready(const Camera& cam, Handle& h) {
    if (!h.streaming || cam.delivery != FAKEV4L2_FRAMES)
        return;
    while (!h.waiting.empty()) {
        h.ready.push_back(h.waiting.front());
        h.waiting.pop_front();
        put_token(h);
    }
}

// Whether a failure rule fires for this call.
int injected_error(Camera& cam, unsigned long request) {
    // Counted before the rule is looked at, so failed calls show up in fakev4l2_request_count too.
    ++cam.calls[request];
    auto it = cam.failures.find(request);
    if (it == cam.failures.end() || it->second.times == 0)
        return 0;
    FailRule& rule = it->second;
    // With after 2 and times 1, calls one and two pass while this drops to 0, call three fails,
    // and from call four on times is 0 and nothing fires.
    if (rule.after > 0) {
        --rule.after;
        return 0;
    }
    // A negative times is not counted down, so such a rule keeps firing.
    if (rule.times > 0)
        --rule.times;
    return rule.err;
}

int fail(int err) {
    errno = err;
    return -1;
}

void copy_name(uint8_t* dst, size_t size, const std::string& src) {
    std::memset(dst, 0, size);
    // Leaves at least one zero byte at the end: a 40-character name in a 32-byte field keeps its
    // first 31 characters.
    std::memcpy(dst, src.data(), std::min(size - 1, src.size()));
}

const Format* find_format(const Camera& cam, uint32_t fourcc) {
    for (const auto& f : cam.formats)
        if (f.fourcc == fourcc)
            return &f;
    return nullptr;
}

int query_cap(const Camera& cam, v4l2_capability* cap) {
    std::memset(cap, 0, sizeof *cap);
    copy_name(cap->driver, sizeof cap->driver, "fakev4l2");
    copy_name(cap->card, sizeof cap->card, cam.card);
    copy_name(cap->bus_info, sizeof cap->bus_info, "fake:" + cam.path);
    cap->capabilities = cam.capabilities;
    cap->device_caps = cam.capabilities;
    if (cam.own_device_caps) {
        // This bit tells callers that device_caps holds the node's own capabilities, so it is
        // added even if the test left it out.
        cap->capabilities |= V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = cam.device_caps;
    }
    return 0;
}

// A node that is not a video capture node (a metadata node) refuses video capture requests.
bool captures_video(const Camera& cam) {
    return !cam.own_device_caps || (cam.device_caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

int enum_fmt(const Camera& cam, v4l2_fmtdesc* d) {
    // EINVAL past the last index is how V4L2 enumeration ends; callers count up from 0 until they
    // get it. The size and interval handlers do the same.
    if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= cam.formats.size())
        return fail(EINVAL);
    const Format& f = cam.formats[d->index];
    copy_name(d->description, sizeof d->description, f.description);
    d->pixelformat = f.fourcc;
    d->flags = 0;
    return 0;
}

int enum_sizes(const Camera& cam, v4l2_frmsizeenum* s) {
    const Format* f = find_format(cam, s->pixel_format);
    if (f == nullptr || s->index >= f->sizes.size())
        return fail(EINVAL);
    const Size& sz = f->sizes[s->index];
    s->type = sz.type;
    if (sz.type == V4L2_FRMSIZE_TYPE_DISCRETE)
        s->discrete = sz.discrete;
    else
        s->stepwise = sz.stepwise;
    return 0;
}

int enum_intervals(const Camera& cam, v4l2_frmivalenum* e) {
    const Format* f = find_format(cam, e->pixel_format);
    if (f == nullptr)
        return fail(EINVAL);
    for (const auto& sz : f->sizes) {
        // Intervals are looked up by exact width and height, so only discrete sizes can match. The
        // first match decides, even when its interval list is empty.
        if (sz.type != V4L2_FRMSIZE_TYPE_DISCRETE || sz.discrete.width != e->width ||
            sz.discrete.height != e->height)
            continue;
        if (e->index >= sz.intervals.size())
            return fail(EINVAL);
        const Interval& i = sz.intervals[e->index];
        e->type = i.type;
        if (i.type == V4L2_FRMIVAL_TYPE_DISCRETE)
            e->discrete = i.discrete;
        else
            e->stepwise = i.stepwise;
        return 0;
    }
    return fail(EINVAL);
}

int set_format(Camera& cam, Handle& h, v4l2_format* f) {
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !captures_video(cam))
        return fail(EINVAL);
    // The existing buffers were sized for the previous format. REQBUFS with a count of 0 drops
    // them and makes a new format possible.
    if (!h.buffers.empty())
        return fail(EBUSY);
    cam.have_format = true;
    // Copied before the changes below, which write into the caller's struct, so tests see the
    // request and not the answer.
    cam.last_format = f->fmt.pix;
    v4l2_pix_format& pix = f->fmt.pix;
    if (cam.grant_w != 0 && cam.grant_h != 0) {
        pix.width = cam.grant_w;
        pix.height = cam.grant_h;
    }
    if (cam.substitute_fourcc != 0)
        pix.pixelformat = cam.substitute_fourcc;
    pix.field = V4L2_FIELD_NONE;
    // Computed from the granted format, not the requested one. YUYV at 640 x 480 with 16 bytes of
    // padding has lines of 1296 bytes and an image of 622080.
    pix.sizeimage = static_cast<uint32_t>(
        image_bytes(pix.pixelformat, pix.width, pix.height, cam.line_padding));
    pix.bytesperline =
        static_cast<uint32_t>(packed_line_bytes(pix.pixelformat, pix.width) + cam.line_padding);
    h.w = pix.width;
    h.h = pix.height;
    h.fourcc = pix.pixelformat;
    // The descriptor keeps its own copy, so changing the camera's padding later does not alter
    // frames whose buffers were sized here.
    h.padding = cam.line_padding;
    h.image_size = pix.sizeimage;
    h.grey.assign(static_cast<size_t>(h.w) * h.h, 0);
    return 0;
}

int set_parm(Camera& cam, v4l2_streamparm* p) {
    if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return fail(EINVAL);
    cam.have_parm = true;
    cam.last_timeperframe = p->parm.capture.timeperframe;
    p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    return 0;
}

int request_buffers(Camera& cam, Handle& h, v4l2_requestbuffers* r) {
    if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP ||
        !captures_video(cam))
        return fail(EINVAL);
    if (h.streaming)
        return fail(EBUSY);
    cam.last_reqbufs = r->count;
    unsigned granted = r->count;
    // The sign is tested before the cast; a negative value would otherwise become a huge unsigned
    // one.
    if (cam.grant_buffers >= 0)
        granted = std::min(granted, static_cast<unsigned>(cam.grant_buffers));
    if (h.image_size == 0) { // no format set: the camera's default of 640 x 480 YUYV
        h.w = 640;
        h.h = 480;
        h.fourcc = v4l2_fourcc('Y', 'U', 'Y', 'V');
        h.image_size = image_bytes(h.fourcc, h.w, h.h);
        h.grey.assign(static_cast<size_t>(h.w) * h.h, 0);
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, since mmap offsets must be page aligned. With 4096-byte pages, an
    // image of 622080 bytes takes 152 pages, so the second buffer is at 622592. The offset serves
    // only as a key for v4l2_mmap.
    const size_t stride = (h.image_size + page - 1) / page * page;
    h.buffers.assign(granted, Buffer{});
    for (unsigned i = 0; i < granted; ++i) {
        h.buffers[i].length = h.image_size;
        h.buffers[i].offset = static_cast<uint32_t>(i * stride);
    }
    h.waiting.clear();
    h.ready.clear();
    r->count = granted;
    return 0;
}

bool valid_buffer(const Handle& h, const v4l2_buffer* b) {
    return b->type == V4L2_BUF_TYPE_VIDEO_CAPTURE && b->memory == V4L2_MEMORY_MMAP &&
           b->index < h.buffers.size();
}

int query_buffer(Handle& h, v4l2_buffer* b) {
    if (!valid_buffer(h, b))
        return fail(EINVAL);
    const Buffer& buf = h.buffers[b->index];
    b->length = static_cast<uint32_t>(buf.length);
    b->m.offset = buf.offset;
    b->flags = buf.queued ? V4L2_BUF_FLAG_QUEUED : 0;
    return 0;
}

int queue_buffer(const Camera& cam, Handle& h, v4l2_buffer* b) {
    // Refusing a buffer that is already queued keeps an index from appearing twice in the queues.
    if (!valid_buffer(h, b) || h.buffers[b->index].queued)
        return fail(EINVAL);
    h.buffers[b->index].queued = true;
    h.waiting.push_back(b->index);
    make_ready(cam, h);
    return 0;
}

int stream_on(Camera& cam, Handle& h, const int* type) {
    if (*type != V4L2_BUF_TYPE_VIDEO_CAPTURE || h.buffers.empty())
        return fail(EINVAL);
    // Must be set before make_ready, which does nothing while the descriptor is not streaming.
    // Buffers queued earlier become ready here.
    h.streaming = true;
    cam.streaming = true;
    make_ready(cam, h);
    return 0;
}

int stream_off(Camera& cam, Handle& h, const int* type) {
    if (*type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return fail(EINVAL);
    h.streaming = false;
    cam.streaming = false;
    // All buffers return to the caller and have to be queued again before the next STREAMON can
    // deliver frames.
    for (auto& b : h.buffers)
        b.queued = false;
    h.waiting.clear();
    h.ready.clear();
    // Without this, leftover bytes would keep the descriptor polling as readable with no buffer
    // ready.
    drain_tokens(h);
    return 0;
}

// Takes the oldest ready buffer; the frame is rendered into it without the lock held, since
// the source is test code that may call back into the control functions.
int dequeue_buffer(std::unique_lock<std::recursive_mutex>& lock, Camera& cam, Handle& h,
                   v4l2_buffer* b) {
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || !h.streaming)
        return fail(EINVAL);
    // Does not wait for a frame; callers are expected to poll first.
    if (h.ready.empty())
        return fail(EAGAIN);
    // Takes one byte for the one buffer removed below, keeping the pipe and the ready queue equal
    // in number.
    char byte;
    (void)!::read(h.reader, &byte, 1);
    const unsigned index = h.ready.front();
    h.ready.pop_front();
    Buffer& buf = h.buffers[index];
    buf.queued = false;
    // The count is never set back by STREAMOFF, so sequence numbers run on across streams. This
    // and the following values are copied because the callback may change the camera's settings.
    const unsigned sequence = cam.dequeued++;
    const fakev4l2_source_fn source = cam.source;
    void* const user = cam.source_user;
    auto* const out = static_cast<uint8_t*>(buf.mapping);
    const size_t length = buf.length;
    const uint32_t w = h.w;
    const uint32_t hh = h.h;
    const uint32_t fourcc = h.fourcc;
    const uint32_t padding = h.padding;
    uint8_t* const grey = h.grey.data();
    // An override changes only the size reported; the image is still encoded over the buffer's
    // full length.
    const uint32_t bytesused = cam.bytesused != 0 ? cam.bytesused : static_cast<uint32_t>(length);

    lock.unlock();
    std::memset(grey, 0, static_cast<size_t>(w) * hh);
    if (source != nullptr)
        source(user, sequence, w, hh, grey);
    // A buffer that was never mapped has no memory to write to, yet it is still dequeued normally.
    if (out != nullptr)
        encode(fourcc, grey, w, hh, padding, out, length);
    lock.lock();

    // Wipes what the caller passed in, so fields not set below, such as the timestamp, read as
    // zero.
    std::memset(b, 0, sizeof *b);
    b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b->memory = V4L2_MEMORY_MMAP;
    b->index = index;
    b->bytesused = bytesused;
    b->length = static_cast<uint32_t>(length);
    b->sequence = sequence;
    b->field = V4L2_FIELD_NONE;
    b->flags = V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_MAPPED;
    return 0;
}

int dispatch(std::unique_lock<std::recursive_mutex>& lock, Camera& cam, Handle& h,
             unsigned long request, void* arg) {
    // Checked before any handler runs, so an injected failure leaves buffers, format and streaming
    // state as they were.
    if (const int err = injected_error(cam, request))
        return fail(err);
    switch (request) {
    case VIDIOC_QUERYCAP:
        return query_cap(cam, static_cast<v4l2_capability*>(arg));
    case VIDIOC_ENUM_FMT:
        return enum_fmt(cam, static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_ENUM_FRAMESIZES:
        return enum_sizes(cam, static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
        return enum_intervals(cam, static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_S_FMT:
        return set_format(cam, h, static_cast<v4l2_format*>(arg));
    case VIDIOC_S_PARM:
        return set_parm(cam, static_cast<v4l2_streamparm*>(arg));
    case VIDIOC_REQBUFS:
        return request_buffers(cam, h, static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF:
        return query_buffer(h, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_QBUF:
        return queue_buffer(cam, h, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_DQBUF:
        return dequeue_buffer(lock, cam, h, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
        return stream_on(cam, h, static_cast<int*>(arg));
    case VIDIOC_STREAMOFF:
        return stream_off(cam, h, static_cast<int*>(arg));
    default:
        return fail(ENOTTY);
    }
}

Handle* handle(int fd) {
    auto it = world().handles.find(fd);
    return it == world().handles.end() ? nullptr : it->second.get();
}

int open_camera(int cam_number, Camera& cam) {
    if (cam.open_error != 0)
        return fail(cam.open_error);
    int p[2];
    // Non-blocking mode lets drain_tokens stop at an empty pipe and keeps put_token from hanging
    // on a full one.
    if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0)
        return -1;
    auto h = std::make_unique<Handle>();
    h->cam = cam_number;
    h->fd = p[0];
    h->writer = p[1];
    // A second descriptor for the same read end. It keeps the pipe and its bytes alive while dup3
    // puts something else under h->fd.
    h->reader = ::fcntl(p[0], F_DUPFD_CLOEXEC, 0);
    const int fd = h->fd;
    // Done before the descriptor is handed out, so one opened in POLLERR mode polls that way from
    // the start.
    apply_delivery(cam, *h);
    world().handles[fd] = std::move(h);
    return fd;
}

} // namespace

void apply_delivery(const Camera& cam, Handle& h) {
    // dup3 replaces what lies behind the number while the number stays the same, so the driver's
    // descriptor remains valid across the swap.
    if (cam.delivery == FAKEV4L2_POLLERR && !h.err_swapped) {
        int q[2];
        if (::pipe2(q, O_CLOEXEC) == 0) {
            ::close(q[0]); // a write end without reader polls as POLLERR
            ::dup3(q[1], h.fd, O_CLOEXEC);
            ::close(q[1]);
            // Prevents a second swap when the mode is set again, and tells the other branch that
            // the reader must be put back.
            h.err_swapped = true;
        }
    } else if (cam.delivery != FAKEV4L2_POLLERR && h.err_swapped) {
        ::dup3(h.reader, h.fd, O_CLOEXEC);
        h.err_swapped = false;
    }
    if (cam.delivery == FAKEV4L2_FRAMES) {
        make_ready(cam, h);
    } else if (cam.delivery == FAKEV4L2_SILENT) {
        drain_tokens(h);
        // Moving from the back of ready to the front of waiting keeps the order: ready 0, 1 and
        // waiting 2 become waiting 0, 1, 2.
        while (!h.ready.empty()) {
            h.waiting.push_front(h.ready.back());
            h.ready.pop_back();
        }
    }
}

} // namespace fakev4l2

using namespace fakev4l2;

extern "C" {

FAKEV4L2_API int v4l2_open(const char* file, int oflag, ...) {
    mode_t mode = 0;
    // The third argument exists only with O_CREAT; reading it otherwise is undefined behaviour.
    if ((oflag & O_CREAT) != 0) {
        va_list ap;
        va_start(ap, oflag);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    {
        // A camera path is matched as an exact string and the open flags are then ignored. The
        // lock is released before the real open below.
        std::lock_guard lock(world().mx);
        auto& cams = world().cameras;
        for (size_t i = 0; i < cams.size(); ++i)
            if (cams[i]->path == file)
                return open_camera(static_cast<int>(i), *cams[i]);
    }
    return ::open(file, oflag, mode);
}

FAKEV4L2_API int v4l2_close(int fd) {
    std::lock_guard lock(world().mx);
    auto it = world().handles.find(fd);
    if (it == world().handles.end())
        return ::close(fd);
    Handle& h = *it->second;
    // Only a descriptor that was itself streaming clears the camera's flag; closing another one on
    // the same camera leaves it set. Mappings outlive the close until they are unmapped.
    if (Camera* cam = camera(h.cam); cam != nullptr && h.streaming)
        cam->streaming = false;
    ::close(h.fd);
    ::close(h.reader);
    ::close(h.writer);
    world().handles.erase(it);
    return 0;
}

FAKEV4L2_API int v4l2_ioctl(int fd, unsigned long int request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    // A unique_lock rather than a lock_guard, because dequeue_buffer releases it while the frame
    // is rendered.
    std::unique_lock lock(world().mx);
    Handle* h = handle(fd);
    if (h == nullptr)
        return fail(ENOTTY);
    Camera* cam = camera(h->cam);
    if (cam == nullptr)
        return fail(ENODEV);
    return dispatch(lock, *cam, *h, request, arg);
}

FAKEV4L2_API void* v4l2_mmap(void* start, size_t length, int prot, int flags, int fd,
                             int64_t offset) {
    (void)start;
    (void)flags;
    std::lock_guard lock(world().mx);
    Handle* h = handle(fd);
    if (h == nullptr) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    Camera* cam = camera(h->cam);
    if (cam != nullptr && cam->mmap_fails) {
        // With mmap_after at 1 the first call gets past this check and the later ones fail, as the
        // value then stays 0.
        if (cam->mmap_after == 0) {
            errno = ENOMEM;
            return MAP_FAILED;
        }
        --cam->mmap_after;
    }
    for (unsigned i = 0; i < h->buffers.size(); ++i) {
        Buffer& b = h->buffers[i];
        // The offset from QUERYBUF selects the buffer. One that is already mapped is skipped, so
        // mapping it twice ends in EINVAL.
        if (static_cast<int64_t>(b.offset) != offset || length > b.length || b.mapping != nullptr)
            continue;
        // Anonymous memory takes the place of device memory; dequeue_buffer encodes frames into it
        // through b.mapping.
        void* p = ::mmap(nullptr, length, prot, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return MAP_FAILED;
        b.mapping = p;
        world().mappings[p] = Mapping{fd, i, length};
        return p;
    }
    errno = EINVAL;
    return MAP_FAILED;
}

FAKEV4L2_API int v4l2_munmap(void* start, size_t length) {
    std::lock_guard lock(world().mx);
    auto it = world().mappings.find(start);
    // The length must equal the mapped one; a mismatch is refused and the mapping stays counted.
    if (it == world().mappings.end() || it->second.length != length) {
        errno = EINVAL;
        return -1;
    }
    // The descriptor may be closed by now, or have fewer buffers. Clearing the pointer keeps later
    // frames out of unmapped memory and allows the buffer to be mapped again.
    if (Handle* h = handle(it->second.fd); h != nullptr && it->second.index < h->buffers.size())
        h->buffers[it->second.index].mapping = nullptr;
    ::munmap(start, length);
    world().mappings.erase(it);
    return 0;
}

} // extern "C"
