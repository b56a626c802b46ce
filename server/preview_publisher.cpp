#include "server/preview_publisher.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>

#include "common/utils/utils.h"
#include "core/blobs/image.h"

namespace ovx_server {
namespace {

constexpr int64_t write_period_ms = 1000 / OVX_VIEW_FPS;
// No frame for this long: the main loop writes the state alone (a paused or failed tracker).
constexpr int64_t frameless_ms = 3 * write_period_ms;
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
    state_.store(state, std::memory_order_relaxed);
    if (!active(now))
        return;
    std::lock_guard<std::mutex> guard(write_mutex_);
    reason_ = reason;
    // While frames come, they carry the state too: a write of the state alone would take the
    // slot of the next frame's picture.
    if (record_ == nullptr || now - last_write_ms_ < write_period_ms ||
        now - last_frame_ms_.load(std::memory_order_relaxed) < frameless_ms)
        return;
    last_write_ms_ = now;
    begin_write();
    end_write();
}

void PreviewPublisher::note_reload(uint32_t counter) {
    reload_frame_.store(counter, std::memory_order_relaxed);
    reloads_.fetch_add(1, std::memory_order_relaxed);
}

uint8_t* PreviewPublisher::picture_for(const frame_type* frame) {
    const size_t bytes = static_cast<size_t>(frame->width) * frame->height;
    if (bytes == 0)
        return nullptr;
    if (picture_.size() < bytes)
        picture_.resize(bytes); // once per run: a camera keeps its frame size
    return picture_.data();
}

// Runs on the tracking thread: never waits, allocates only when the camera's picture is first
// wanted.
uint8_t* PreviewPublisher::offer(const frame_type* frame, const pose_t* pose, int64_t now) {
    if (!active(now))
        return nullptr;
    if (pose != nullptr)
        held_ = pose->held;
    last_frame_ms_.store(now, std::memory_order_relaxed);
    std::unique_lock<std::mutex> guard(write_mutex_, std::try_to_lock);
    if (guard.owns_lock() && record_ != nullptr && now - last_write_ms_ >= write_period_ms) {
        last_write_ms_ = now;
        begin_write();
        if (pose != nullptr)
            record_->pose = *pose;
        draw(frame);
        copy_face(frame, pose);
        end_write();
        // A webcam overwrites the whole picture, but the Wiimote drivers only mark their sources
        // (the relay's driver copies a picture only when the relay drew a new one): cleared
        // once it is shown, the next one holds what the camera saw since.
        if (frame->bitmap != nullptr && frame->bitmap == picture_.data())
            std::memset(picture_.data(), 0, picture_.size());
    }
    return picture_for(frame);
}

void PreviewPublisher::copy_face(const frame_type* frame, const pose_t* pose) {
    ovx_view_face& out = record_->face;
    const face_report_type& in = frame->face;
    out.reported = in.reported != 0 ? 1 : 0;
    out.confidence = in.reported != 0 ? in.confidence : 1.0f;
    out.held = pose != nullptr ? pose->held : held_;
    out.box_x = in.box_x;
    out.box_y = in.box_y;
    out.box_w = in.reported != 0 ? in.box_w : 0.0f;
    out.box_h = in.box_h;
    out.num_points = in.reported != 0 ? std::min<unsigned>(in.num_points, OVX_FACE_POINTS) : 0;
    std::copy_n(in.points_x, out.num_points, out.points_x);
    std::copy_n(in.points_y, out.num_points, out.points_y);
}

void PreviewPublisher::draw(const frame_type* frame) {
    const unsigned cw = frame->width > 0 ? frame->width : 640;
    const unsigned ch = frame->height > 0 ? frame->height : 480;
    const double scale = std::fmin(static_cast<double>(OVX_VIEW_MAX_W) / cw, static_cast<double>(OVX_VIEW_MAX_H) / ch);
    image_t img{};
    img.w = std::max(1, static_cast<int>(cw * scale));
    img.h = std::max(1, static_cast<int>(ch * scale));
    img.bitmap = record_->pixels;
    img.ratio = 1.0f;
    if (frame->bitmap != nullptr && frame->width > 0 && frame->height > 0) {
        // The driver's picture (a webcam's grey frame, a TrackIR's lit stripes), each preview
        // pixel the mean of the camera pixels it covers, so a thin line or a landmark's edge
        // does not flicker in and out as nearest-pixel sampling would.
        // The camera's lines are read in order, each once, summed column by column.
        std::array<unsigned, OVX_VIEW_MAX_W + 1> column{};
        for (int x = 0; x <= img.w; ++x)
            column[x] = std::min(cw, static_cast<unsigned>(x / scale));
        for (int x = 0; x < img.w; ++x)
            column[x + 1] = std::max(column[x + 1], column[x] + 1);
        std::array<unsigned, OVX_VIEW_MAX_W> sums{};
        for (int y = 0; y < img.h; ++y) {
            const unsigned y0 = std::min(ch - 1, static_cast<unsigned>(y / scale));
            const unsigned y1 = std::clamp(static_cast<unsigned>((y + 1) / scale), y0 + 1, ch);
            sums.fill(0);
            for (unsigned sy = y0; sy < y1; ++sy) {
                const uint8_t* line = frame->bitmap + static_cast<size_t>(sy) * cw;
                for (int x = 0; x < img.w; ++x)
                    for (unsigned sx = column[x]; sx < column[x + 1]; ++sx)
                        sums[x] += line[sx];
            }
            for (int x = 0; x < img.w; ++x)
                img.bitmap[y * img.w + x] = static_cast<uint8_t>(sums[x] / ((y1 - y0) * (column[x + 1] - column[x])));
        }
    } else {
        std::memset(img.bitmap, background, static_cast<size_t>(img.w) * img.h);
    }
    // Blob coordinates run from the image centre, x towards column 0 and y towards line 0. A
    // face tracker's blobs are the images of a virtual cap, not of anything the user sees:
    // its face is drawn by the viewer from the face report instead.
    const unsigned blobs = frame->face.reported != 0 ? 0 : std::min(3u, frame->bloblist.num_blobs);
    for (unsigned i = 0; i < blobs; ++i) {
        const blob_type& b = frame->bloblist.blobs[i];
        const double col = (cw / 2.0 - b.x) * scale, line = (ch / 2.0 - b.y) * scale;
        if (!std::isfinite(col) || !std::isfinite(line))
            continue;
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
    lease_until_ms_ = 0;
    std::lock_guard<std::mutex> guard(write_mutex_);
    picture_ = {};
    munmap(record_, sizeof(ovx_view_record));
    record_ = nullptr;
    unlink(path_.c_str());
}

} // namespace ovx_server
