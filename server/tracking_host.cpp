#include "server/tracking_host.h"

#include <array>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "common/utils/utils.h"
#include "core/entry/ovlib_int.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "server/device_check.h"

namespace ovx_server {
namespace {

// A device that has not come up (RUNNING or PAUSED) this long after the start never will (no
// usable device in the preferences, or its driver library missing or incomplete): the client
// is told ERROR instead of waiting forever.
constexpr int64_t device_start_limit_ms = 5000;
// A device RUNNING this long without a single frame is worth a word to the user.
constexpr int64_t frameless_limit_ms = 2000;

bool same_model(const reflector_model_type& a, const reflector_model_type& b) {
    auto same = [](const double (&x)[3], const double (&y)[3]) { return x[0] == y[0] && x[1] == y[1] && x[2] == y[2]; };
    return a.type == b.type && same(a.p0, b.p0) && same(a.p1, b.p1) && same(a.p2, b.p2) && same(a.hc, b.hc);
}

// What the driver said of its device when it said anything (it knows best: "the camera offers
// only MJPG ..."), else the server's own words.
std::string device_reason(const std::string& fallback) {
    std::array<char, OVX_DEVICE_REASON_SIZE> text{};
    if (!ovx_int_cal_get_reason(text.data(), text.size()))
        return fallback;
    return std::string(text.data()) + " (see the log)";
}

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

TrackingHost::TrackingHost(SharedRecord& record, int wake_fd) : record_(record), wake_fd_(wake_fd) {}

TrackingHost::~TrackingHost() { stop(); }

void TrackingHost::give_reason(const std::string& text) {
    if (reason_given_.exchange(true))
        return;
    ovx_int_log_message("Telling the client: %s\n", text.c_str());
    record_.report_reason(text);
}

void TrackingHost::tell_notice(const std::string& text) {
    if (reason_given_)
        return;
    if (text.empty())
        ovx_int_log_message("The notice to the client is taken back.\n");
    else
        ovx_int_log_message("Telling the client: %s\n", text.c_str());
    record_.report_reason(text);
}

bool TrackingHost::start(const std::string& profile) {
    profile_ = profile;
    // Configuration faults are told at once, before the tracking thread would meet them.
    device_ = check_configured_device();
    bool ok = device_.usable;
    if (!ok) {
        give_reason(device_.problem);
    } else {
        ovx_int_init_axes(&axes_, profile.c_str());
        ok = axes_ != nullptr;
        ovx_int_set_auto_centre_rate(ovx_int_get_auto_centre_rate(axes_));
        if (!ok)
            give_reason("profile '" + profile + "' cannot be loaded: see the log");
    }
    if (ok) {
        ovx_int_register_cbk(&TrackingHost::frame_arrived, this, &TrackingHost::state_changed, this);
        started_ms_ = now_ms();
        // A device that runs at once (a network input) is RUNNING before the main loop first
        // looks: its wait for frames counts from here, not from the clock's origin.
        frameless_since_ms_ = started_ms_;
        ok = ovx_int_init() == 0;
        if (!ok) {
            ovx_int_log_message("Can't start tracking!\n");
            give_reason("tracking cannot be set up from the configuration (is the head model complete?): see the log");
        }
    }
    running_ = ok;
    record_.access([ok](ovx_comm& c) {
        c.state = ok ? INITIALIZING : ERROR;
        c.preparing_start = 0;
    });
    if (ok)
        publish_state();
    return ok;
}

void TrackingHost::frame_arrived(frame_type* frame, void* self) {
    auto* host = static_cast<TrackingHost*>(self);
    host->frames_.fetch_add(1, std::memory_order_relaxed);
    host->publish_pose(frame);
}

// On the tracking thread between two frames, so no pose is ever computed with half a profile.
void TrackingHost::reload_axes(uint32_t counter) {
    reflector_model_type model_before{};
    const bool had_model = ovx_int_get_model_setup(&model_before);
    ovx_int_read_prefs(nullptr, true);
    reloads_done_.fetch_add(1);
    // The window's Model page writes the head model's lengths: the pose code takes them (and
    // a new centre, as after any change of model) before the next frame.
    if (reflector_model_type model_after{};
        ovx_int_get_model_setup(&model_after) && (!had_model || !same_model(model_before, model_after)))
        ovx_int_announce_model_change();
    ovx_axes_t fresh = nullptr;
    ovx_int_init_axes(&fresh, profile_.c_str());
    if (fresh == nullptr || !fresh->initialized) {
        ovx_int_log_message("Can't reload profile '%s'; tracking keeps the settings it had.\n", profile_.c_str());
        ovx_int_close_axes(&fresh);
        return;
    }
    ovx_int_close_axes(&axes_);
    axes_ = fresh;
    ovx_int_set_auto_centre_rate(ovx_int_get_auto_centre_rate(axes_));
    ovx_int_read_camera_placement(); // the window's Global settings, taken at the next frame
    if (PreviewPublisher* p = preview_.load())
        p->note_reload(counter);
}

void TrackingHost::state_changed(void* self) {
    auto* host = static_cast<TrackingHost*>(self);
    host->publish_state();
    if (host->wake_fd_ >= 0) {
        uint64_t one = 1;
        (void)!write(host->wake_fd_, &one, sizeof one);
    }
}

// Runs on the tracking thread for every frame: no allocation, the lock held for one copy.
void TrackingHost::publish_pose(frame_type* frame) {
    pose_t pose{};
    ovx_int_get_camera_update(&pose);
    if (reload_requested_.exchange(false))
        reload_axes(pose.counter);
    bool fresh = pose.counter != last_counter_;
    last_counter_ = pose.counter;
    if (fresh) {
        pose_t unfiltered{};
        if (!ovx_int_postprocess_axes(axes_, &pose, &unfiltered)) {
            if (!postprocess_failure_logged_)
                ovx_int_log_message("Pose %u is not finite after post-processing, not published!\n", pose.counter);
            postprocess_failure_logged_ = true;
            fresh = false;
        }
    }
    pose.recentres = recentres_.load();
    record_.access([&pose, fresh](ovx_comm& c) {
        c.pose.recentres = pose.recentres;
        if (fresh) {
            c.pose = pose;
            return;
        }
        // No new pose: the blobs and resolution of this frame are still worth showing, and
        // whether the pose holds because the tracker is unsure is news with every frame.
        c.pose.held = pose.held;
        c.pose.confidence = pose.confidence;
        c.pose.resolution_x = pose.resolution_x;
        c.pose.resolution_y = pose.resolution_y;
        std::memcpy(c.pose.points_x, pose.points_x, sizeof pose.points_x);
        std::memcpy(c.pose.points_y, pose.points_y, sizeof pose.points_y);
        std::memcpy(c.pose.points_s, pose.points_s, sizeof pose.points_s);
    });
    // The preview answers where the run loop should have the next frame's picture drawn:
    // nowhere while nobody looks.
    if (PreviewPublisher* p = preview_.load())
        frame->bitmap = p->offer(frame, fresh ? &pose : nullptr, PreviewPublisher::now_ms());
}

void TrackingHost::publish_state() {
    ovx_state_type state = ovx_int_get_tracking_state();
    if (state == ERROR)
        run_failed_ = true;
    else if (state == RUNNING || state == PAUSED)
        device_came_up_ = true;
    uint8_t shown = static_cast<uint8_t>(state);
    if (run_failed_) {
        give_reason(device_reason(device_came_up_ ? "tracking failed while running: the device was lost (unplugged?); see the log"
                                                  : start_failure_text(device_)));
        // A run that fails announces ERROR and then STOPPED once the device is closed; the
        // client must go on seeing the failure, not a quiet stop, until it starts tracking
        // again (which takes a new server).
        shown = ERROR;
    } else if (!device_came_up_ && running_ && (state == STOPPED || state == INITIALIZING)) {
        // The core reads STOPPED until its tracking thread has loaded the driver, and stays
        // INITIALIZING when that load failed (library missing or incomplete).
        shown = INITIALIZING;
        if (now_ms() - started_ms_ > device_start_limit_ms) {
            shown = ERROR;
            if (!start_timeout_reported_.exchange(true)) {
                ovx_int_log_message("Tracking did not start; is a usable capture device configured?\n");
                give_reason(device_reason(start_failure_text(device_)));
            }
        }
    }
    record_.access([shown](ovx_comm& c) { c.state = shown; });
}

bool TrackingHost::apply(uint8_t cmd) {
    int result = 0;
    if (cmd == PAUSE_CMD && applied_cmd_ != PAUSE_CMD)
        result = ovx_int_suspend();
    else if (cmd == RUN_CMD && applied_cmd_ == PAUSE_CMD)
        result = ovx_int_wakeup();
    if (result != 0)
        return false;
    applied_cmd_ = cmd;
    return true;
}

bool TrackingHost::follow_commands() {
    uint8_t cmd = NOP_CMD;
    bool recenter = false;
    record_.access([&cmd, &recenter](ovx_comm& c) {
        cmd = c.cmd;
        recenter = c.recenter != 0;
        c.recenter = 0;
    });
    if (cmd == STOP_CMD)
        return false;
    if (!running_)
        return true;
    if (recenter) {
        ovx_int_recenter();
        recentres_.fetch_add(1);
    }
    if ((cmd == RUN_CMD || cmd == PAUSE_CMD) && cmd != applied_cmd_) {
        ovx_state_type state = ovx_int_get_tracking_state();
        // A command that failed is tried again only once the device has changed state, so a
        // device that is still coming up does not flood the log.
        if (!retry_cmd_ || state != retry_state_) {
            retry_cmd_ = !apply(cmd);
            retry_state_ = state;
            if (retry_cmd_)
                ovx_int_log_message("Can't %s tracking yet, will retry!\n", cmd == PAUSE_CMD ? "pause" : "resume");
        }
    }
    publish_state();
    watch_frames();
    return true;
}

// Main loop only. Once a word was said about missing frames it is taken back when frames come.
void TrackingHost::watch_frames() {
    const uint32_t frames = frames_.load(std::memory_order_relaxed);
    if (ovx_int_get_tracking_state() != RUNNING || frames != frames_seen_) {
        frames_seen_ = frames;
        frameless_since_ms_ = now_ms();
        if (frameless_told_) {
            frameless_told_ = false;
            // A failure's reason has replaced the notice by now (a camera that is unplugged
            // first stops sending, then fails): that one stays for the client.
            if (!reason_given_) {
                ovx_int_log_message("Frames arrive again.\n");
                record_.report_reason("");
            }
        }
        return;
    }
    if (!frameless_told_ && !reason_given_ && now_ms() - frameless_since_ms_ > frameless_limit_ms) {
        frameless_told_ = true;
        const std::string text = no_frames_text(device_);
        ovx_int_log_message("Telling the client: %s\n", text.c_str());
        record_.report_reason(text);
    }
}

void TrackingHost::stop() {
    if (running_) {
        ovx_int_shutdown();
        running_ = false;
    }
    ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
    ovx_int_close_axes(&axes_);
    record_.access([](ovx_comm& c) { c.state = STOPPED; });
}

} // namespace ovx_server
