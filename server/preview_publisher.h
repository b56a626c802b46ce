// Publishes the preview record (server/control/view_record.h) while a viewer asks for it. The
// main loop maps the file on the first request and renews the lease with every request; the
// tracking thread offers every frame, which costs one atomic load when nobody looks and is
// written at most OVX_VIEW_FPS times a second otherwise.
//
// The camera's picture reaches the record through the frame's bitmap: while a viewer looks,
// offer answers a buffer of the frame's size that the host hands back to the run loop as the
// next frame's bitmap (the driver then draws its picture there instead of into its own
// buffer), and null once nobody looks, so a driver draws no picture nobody sees.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/capture/cal.h"
#include "server/control/view_record.h"

namespace ovx_server {

class PreviewPublisher {
  public:
    PreviewPublisher() = default;
    ~PreviewPublisher() { close(); }
    PreviewPublisher(const PreviewPublisher&) = delete;
    PreviewPublisher& operator=(const PreviewPublisher&) = delete;

    // The file the record goes to once a viewer asks; empty: previews stay off.
    void set_path(const std::string& path) { path_ = path; }
    // Main loop: a viewer asked. False (logged once) when the file cannot be made.
    bool request(int64_t now_ms);
    // True while a viewer's request lasts.
    bool looking(int64_t now_ms) const { return active(now_ms); }
    // Main loop, every turn while looking: the state the client sees; written at the preview's rate while
    // no frame arrives (a paused or failed tracker still shows its state), never in a frame's place.
    void tick(int64_t now_ms, uint32_t state, const std::string& reason);
    // Tracking thread, every frame; pose is null when the frame gave no new pose. Answers the
    // bitmap the next frame should be drawn into (frame's width x height, owned here, kept
    // until close), or null while nobody looks.
    uint8_t* offer(const frame_type* frame, const pose_t* pose, int64_t now_ms);
    // Tracking thread: the profile was re-read before the pose of frame `counter`.
    void note_reload(uint32_t counter);
    // Unmaps and removes the file; tracking must have stopped.
    void close();

    static int64_t now_ms();

  private:
    bool active(int64_t now_ms) const;
    void begin_write();
    void end_write();
    void draw(const frame_type* frame);
    void copy_face(const frame_type* frame, const pose_t* pose);
    uint8_t* picture_for(const frame_type* frame);

    std::string path_;
    ovx_view_record* record_ = nullptr;
    bool map_failed_ = false;
    std::atomic<int64_t> lease_until_ms_{0};
    std::atomic<uint32_t> state_{STOPPED};
    std::atomic<uint32_t> reloads_{0};
    std::atomic<uint32_t> reload_frame_{0};
    std::atomic<int64_t> last_frame_ms_{INT64_MIN / 2}; // the latest frame offered while looking
    // Guards the record's contents between the tracking thread and the main loop; the
    // tracking thread only tries it, so it never waits for the main loop.
    std::mutex write_mutex_;
    int64_t last_write_ms_ = 0; // under write_mutex_
    std::string reason_;        // under write_mutex_
    // The bitmap handed to the run loop: tracking thread only (and close, after tracking).
    // It grows to the camera's size once per run, never per frame.
    std::vector<uint8_t> picture_;
    uint32_t held_ = 0; // the held flag of the latest pose; tracking thread only
};

} // namespace ovx_server
