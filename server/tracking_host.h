// Drives the core library for one client: tracking runs with the profile's axes, every new pose
// is post-processed and published into the shared record from the tracking thread, and the
// client's commands are carried out from the server's main loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/axes/axis.h"
#include "core/capture/cal.h"
#include "server/preview_publisher.h"
#include "server/device_check.h"
#include "server/shared_record.h"

namespace ovx_server {

class TrackingHost {
  public:
    // wake_fd: an eventfd written whenever the tracking state changes, -1 for none.
    TrackingHost(SharedRecord& record, int wake_fd);
    ~TrackingHost();
    TrackingHost(const TrackingHost&) = delete;
    TrackingHost& operator=(const TrackingHost&) = delete;

    // Loads the profile's axes and starts tracking; false (state ERROR published) on failure.
    bool start(const std::string& profile);

    // Reads the record's commands and carries them out; false once the client asked to stop.
    bool follow_commands();

    // Ends tracking and waits for the tracking thread.
    void stop();

    // Frames are offered to the preview from now on; it must outlive stop().
    void set_preview(PreviewPublisher* preview) { preview_ = preview; }
    // A word for the user while tracking runs (a controller button that cannot be read); a
    // failure's reason, given before or after, takes its place.
    void tell_notice(const std::string& text);
    // The profile's axes are read again from the preferences file before the next frame.
    void request_reload() { reload_requested_ = true; }
    // How many reloads the tracking thread has carried out: after each, the preferences store
    // holds the file as it was then, for the host thread's own settings (the buttons).
    unsigned reloads_done() const { return reloads_done_.load(); }

  private:
    static void frame_arrived(frame_type* frame, void* self);
    static void state_changed(void* self);
    void publish_pose(frame_type* frame);
    void publish_state();
    bool apply(uint8_t cmd);
    // The first reason for a failure goes to the client; later ones only to the log.
    void give_reason(const std::string& text);
    void watch_frames();
    void reload_axes(uint32_t counter);

    SharedRecord& record_;
    int wake_fd_;
    ovx_axes_t axes_ = nullptr;
    DeviceChoice device_; // set by start, before the tracking thread runs
    uint8_t applied_cmd_ = RUN_CMD;
    bool retry_cmd_ = false;
    ovx_state_type retry_state_ = STOPPED;
    // Written by both threads through publish_state.
    std::atomic<bool> device_came_up_{false};
    std::atomic<bool> run_failed_{false};
    std::atomic<int64_t> started_ms_{0};
    std::atomic<bool> start_timeout_reported_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> reason_given_{false};
    std::atomic<uint32_t> frames_{0};
    // Main loop only.
    uint32_t frames_seen_ = 0;
    int64_t frameless_since_ms_ = 0;
    bool frameless_told_ = false;
    std::atomic<PreviewPublisher*> preview_{nullptr};
    std::atomic<bool> reload_requested_{false};
    std::atomic<unsigned> reloads_done_{0};
    // Counted by the main loop, published with every pose by the tracking thread.
    std::atomic<uint8_t> recentres_{0};
    std::string profile_;
    // Tracking thread only.
    uint32_t last_counter_ = 0;
    bool postprocess_failure_logged_ = false;
};

} // namespace ovx_server
