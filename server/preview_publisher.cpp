/*
 * Keeps a memory-mapped record up to date for a viewer process, and only while one keeps asking.
 * request() maps the file and extends a lease. While the lease lasts, tick() from the main loop
 * and offer() from the tracking thread both write through begin_write() and end_write(), under one
 * mutex and one shared rate limit. State and reload counts wait in atomics, so the next write
 * carries them whichever thread makes it. close() ends the lease before it unmaps.
 */
#include "server/preview_publisher.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "common/utils/utils.h"
#include "core/blobs/image.h"

namespace ovx_server {
namespace {

// Whole milliseconds, rounded down: a rate of 30 would give 33.
constexpr int64_t write_period_ms = 1000 / OVX_VIEW_FPS;
constexpr unsigned char background = 24;
constexpr unsigned char spot = 150;

// The record is a plain struct in shared memory, so its fields get atomic access through the
// compiler builtins instead of std::atomic.
uint32_t load(const uint32_t& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }
void store(uint32_t& field, uint32_t v) { __atomic_store_n(&field, v, __ATOMIC_RELEASE); }

// A filled disc, the blob as the camera saw it; crosses are drawn on top by the core.
void disc(image_t& img, double cx, double cy, double r, unsigned char value) {
    // The box is rounded outwards and the distance test below picks the pixels: cx 10.5 with r 1.5
    // tries columns 9 to 12. Parts outside the image are skipped.
    const int x0 = static_cast<int>(std::floor(cx - r)), x1 = static_cast<int>(std::ceil(cx + r));
    const int y0 = static_cast<int>(std::floor(cy - r)), y1 = static_cast<int>(std::ceil(cy + r));
    for (int y = y0; y <= y1; ++y) {
        if (y < 0 || y >= img.h)
            continue;
        for (int x = x0; x <= x1; ++x) {
            if (x < 0 || x >= img.w)
                continue;
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= r * r)
                img.bitmap[y * img.w + x] = value;
        }
    }
}

} // namespace

int64_t PreviewPublisher::now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool PreviewPublisher::request(int64_t now) {
    if (record_ == nullptr) {
        if (path_.empty() || map_failed_)
            return false;
        // A file left by a server that was killed goes first; ours is made afresh, private.
        unlink(path_.c_str());
        // O_EXCL makes the open fail if the name reappears after the unlink.
        int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        void* data = MAP_FAILED;
        // ftruncate fills the new file with zeros, so sequence and published start at 0, and gives
        // the mapping storage behind it.
        if (fd >= 0 && ftruncate(fd, sizeof(ovx_view_record)) == 0)
            data = mmap(nullptr, sizeof(ovx_view_record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping stays valid without the descriptor.
        if (fd >= 0)
            ::close(fd);
        if (data == MAP_FAILED) {
            ovx_int_my_perror("preview record");
            ovx_int_log_message("Can't make the preview record %s; the window shows no preview.\n", path_.c_str());
            unlink(path_.c_str());
            // Failure is final: later requests return false without another try or log line.
            map_failed_ = true;
            return false;
        }
        auto* r = static_cast<ovx_view_record*>(data);
        r->version = OVX_VIEW_VERSION;
        r->server_pid = static_cast<uint32_t>(getpid());
        std::lock_guard<std::mutex> guard(write_mutex_);
        record_ = r;
        // The magic goes last, with release order, so a reader that acquires it also sees the
        // version and pid.
        store(record_->magic, OVX_VIEW_MAGIC);
        ovx_int_log_message("Publishing the preview in %s while a viewer asks.\n", path_.c_str());
    }
    lease_until_ms_.store(now + OVX_VIEW_LEASE_MS, std::memory_order_release);
    return true;
}

bool PreviewPublisher::active(int64_t now) const {
    return now < lease_until_ms_.load(std::memory_order_acquire);
}

// Makes sequence odd while the contents change; end_write() makes it even again. Two complete
// writes take it from 0 to 4. Callers hold write_mutex_.
void PreviewPublisher::begin_write() { store(record_->sequence, load(record_->sequence) + 1); }

void PreviewPublisher::end_write() {
    record_->state = state_.load(std::memory_order_relaxed);
    record_->reloads = reloads_.load(std::memory_order_relaxed);
    record_->reload_frame = reload_frame_.load(std::memory_order_relaxed);
    // A long reason is cut to leave room for the terminating zero.
    const size_t n = std::min(reason_.size(), sizeof record_->reason - 1);
    std::memcpy(record_->reason, reason_.data(), n);
    record_->reason[n] = '\0';
    ++record_->published;
    store(record_->sequence, load(record_->sequence) + 1);
}

void PreviewPublisher::tick(int64_t now, uint32_t state, const std::string& reason) {
    // Stored even without a viewer, so the first write after a request has the current state.
    state_.store(state, std::memory_order_relaxed);
    if (!active(now))
        return;
    std::lock_guard<std::mutex> guard(write_mutex_);
    // Kept before the rate check, so that a write by offer() carries the new reason even when this
    // call writes nothing.
    reason_ = reason;
    if (record_ == nullptr || now - last_write_ms_ < write_period_ms)
        return;
    last_write_ms_ = now;
    begin_write();
    end_write();
}

void PreviewPublisher::note_reload(uint32_t counter) {
    reload_frame_.store(counter, std::memory_order_relaxed);
    reloads_.fetch_add(1, std::memory_order_relaxed);
}

// Runs on the tracking thread: no allocation, never waits.
void PreviewPublisher::offer(const frame_type* frame, const pose_t* pose, int64_t now) {
    if (!active(now))
        return;
    // If the main loop holds the lock, this frame is simply left out of the preview.
    std::unique_lock<std::mutex> guard(write_mutex_, std::try_to_lock);
    if (!guard.owns_lock() || record_ == nullptr || now - last_write_ms_ < write_period_ms)
        return;
    last_write_ms_ = now;
    begin_write();
    // Without a new pose the record keeps the previous one.
    if (pose != nullptr)
        record_->pose = *pose;
    draw(frame);
    end_write();
}

void PreviewPublisher::draw(const frame_type* frame) {
    const unsigned cw = frame->width > 0 ? frame->width : 640;
    const unsigned ch = frame->height > 0 ? frame->height : 480;
    // The smaller ratio keeps the proportions and fits both limits. If the limits were 320x240, a
    // 1280x480 camera would get scale 0.25 and a 320x120 image.
    const double scale = std::fmin(static_cast<double>(OVX_VIEW_MAX_W) / cw, static_cast<double>(OVX_VIEW_MAX_H) / ch);
    image_t img{};
    img.w = std::max(1, static_cast<int>(cw * scale));
    img.h = std::max(1, static_cast<int>(ch * scale));
    // Drawing goes straight into the mapped record, with rows packed at img.w and not at the
    // maximum width.
    img.bitmap = record_->pixels;
    img.ratio = 1.0f;
    if (frame->bitmap != nullptr && frame->width > 0 && frame->height > 0) {
        // The driver drew its own picture (stripes of lit pixels): shown scaled down.
        for (int y = 0; y < img.h; ++y) {
            // Nearest source line, held to the last one in case the division rounds past it.
            const unsigned sy = std::min(ch - 1, static_cast<unsigned>(y / scale));
            for (int x = 0; x < img.w; ++x)
                img.bitmap[y * img.w + x] = frame->bitmap[sy * cw + std::min(cw - 1, static_cast<unsigned>(x / scale))];
        }
    } else {
        std::memset(img.bitmap, background, static_cast<size_t>(img.w) * img.h);
    }
    // Blob coordinates run from the image centre, x towards column 0 and y towards line 0.
    for (unsigned i = 0; i < frame->bloblist.num_blobs && i < 3; ++i) {
        const blob_type& b = frame->bloblist.blobs[i];
        const double col = (cw / 2.0 - b.x) * scale, line = (ch / 2.0 - b.y) * scale;
        if (!std::isfinite(col) || !std::isfinite(line))
            continue;
        // The score is taken as an area in camera pixels: 314 gives a radius of about 10, or 5 at
        // half scale. Tiny blobs still get 1.5 pixels.
        if (frame->bitmap == nullptr)
            disc(img, col, line, std::fmax(1.5, std::sqrt(b.score / 3.14159) * scale), spot);
        if (col >= 0 && line >= 0 && col < img.w && line < img.h)
            ovx_int_draw_cross(&img, static_cast<int>(col), static_cast<int>(line), 5);
    }
    record_->image_w = static_cast<uint32_t>(img.w);
    record_->image_h = static_cast<uint32_t>(img.h);
    record_->camera_w = cw;
    record_->camera_h = ch;
}

void PreviewPublisher::close() {
    if (record_ == nullptr)
        return;
    // Turns new offers away early; the lock then waits for a write already under way, so the
    // memory is not unmapped beneath it.
    lease_until_ms_ = 0;
    std::lock_guard<std::mutex> guard(write_mutex_);
    munmap(record_, sizeof(ovx_view_record));
    record_ = nullptr;
    unlink(path_.c_str());
}

} // namespace ovx_server
