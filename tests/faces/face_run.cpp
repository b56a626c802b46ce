#include "tests/faces/face_run.h"

#include <mutex>

#include <opencv2/imgcodecs.hpp>

#include "core/axes/axis.h"
#include "core/entry/ovlib_int.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "testing/support/log_capture.h"
#include "tests/tools/run_tool.h"
#include "tests/webcam/webcam_env.h"

namespace ovx_faces {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCamera = "UVC Camera";

std::string ovix(const std::vector<std::string>& args) {
    ovx_tools_test::ToolRun run{args, {}};
    const ovx_tools_test::ToolResult r = ovx_tools_test::run_ovix(run);
    if (r.status == 0)
        return {};
    std::string line = "ovix";
    for (const std::string& a : args)
        line += " " + a;
    return "`" + line + "` exited " + std::to_string(r.status) + ": " + r.err;
}

// The frames the camera double delivers, rendered from the case.
struct Feed {
    const Stage& stage;
    const Case& c;
    std::string snapshots; // prefix of PNG files to write some frames to; empty: none

    static void render(void* self, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
        auto* feed = static_cast<Feed*>(self);
        const auto& shots = feed->c.shots;
        const Shot& shot = shots[std::min<std::size_t>(sequence, shots.size() - 1)];
        const ovx_face_render::Camera cam = Stage::camera();
        if (w != static_cast<unsigned>(cam.width) || h != static_cast<unsigned>(cam.height)) {
            std::fill(grey, grey + std::size_t{w} * h, Stage::kBackground);
            return;
        }
        // The user recentres as the first frame is taken: the pipeline computes that frame's pose
        // (on this same thread, next) with the request set, so it becomes the reference.
        if (sequence == 0)
            ovx_int_recenter();
        feed->stage.render(shot, sequence + 1, grey);
        if (!feed->snapshots.empty() && sequence % 6 == 0 && sequence < shots.size())
            cv::imwrite(feed->snapshots + "-" + std::to_string(sequence + 1) + ".png",
                        cv::Mat(static_cast<int>(h), static_cast<int>(w), CV_8UC1, grey));
    }
};

// What the tracking thread hands over, frame by frame.
struct Log {
    std::mutex mx;
    std::vector<Record> records;
    ovx_axes_t axes = nullptr;
    uint32_t last_counter = 0; // the pipeline's count of poses goes on from run to run
};

// As a tracking server does: a pose whose counter moved on is new, and is published after the
// profile's curves and filters.
void on_frame(frame_type* frame, void* param) {
    auto* log = static_cast<Log*>(param);
    Record r;
    r.counter = frame->counter;
    r.blobs = frame->bloblist.num_blobs;
    if (r.blobs > 0 && frame->bloblist.blobs != nullptr)
        r.blob = frame->bloblist.blobs[0];
    if (frame->face.reported != 0)
        r.confidence = frame->face.confidence;
    pose_t pose{};
    ovx_int_get_camera_update(&pose);
    r.fresh = pose.counter != log->last_counter;
    if (r.fresh) {
        log->last_counter = pose.counter;
        pose_t unfiltered{};
        if (!ovx_int_postprocess_axes(log->axes, &pose, &unfiltered))
            r.fresh = false; // a server publishes no pose that is not finite
    }
    r.pose = pose;
    std::lock_guard lock(log->mx);
    log->records.push_back(r);
}

} // namespace

std::string configure_with_ovix(const std::string& model) {
    if (std::string e = ovix({"config", "init", "--device", "webcam-face", "--model", model, "--id", kCamera});
        !e.empty())
        return e;
    // The profile passes the raw pose through, so what is judged is what the tracker measured.
    for (const char* axis : {"Pitch", "Yaw", "Roll", "Xtranslation", "Ytranslation", "Ztranslation"}) {
        const std::string a = axis;
        const bool angle = a == "Pitch" || a == "Yaw" || a == "Roll";
        const std::string limit = angle ? "180" : "1000";
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"-sensitivity", "1"},
                                         {"-left-limit", limit},
                                         {"-right-limit", limit},
                                         {"-filter", "0"},
                                         {"-deadzone", "0"},
                                         {"-left-curvature", "0.5"},
                                         {"-right-curvature", "0.5"}})
            if (std::string e = ovix({"config", "set", "Default", a + key, value}); !e.empty())
                return e;
    }
    return {};
}

bool play(const Stage& stage, const Case& c, const std::string& snapshot_prefix,
          std::vector<Record>* records, std::string* log_text, std::string* failure) {
    wc_test::DeviceDir devices;
    const ovx_test::LogCapture logged;
    fakev4l2_reset();
    const int cam = devices.add_camera("video0", kCamera);
    Feed feed{stage, c, snapshot_prefix};
    fakev4l2_set_source(cam, &Feed::render, &feed);
    if (!ovx_int_read_prefs(nullptr, true)) {
        *failure = "the configuration written by ovix is not read";
        return false;
    }
    Log log;
    ovx_int_init_axes(&log.axes, "Default");
    if (log.axes == nullptr || !log.axes->initialized) {
        *failure = "the Default profile is not loaded";
        ovx_int_close_axes(&log.axes);
        return false;
    }
    pose_t before{};
    ovx_int_get_camera_update(&before);
    log.last_counter = before.counter;
    ovx_int_announce_model_change();
    ovx_int_register_cbk(&on_frame, &log, nullptr, nullptr);
    bool ok = ovx_int_init() == 0;
    if (!ok)
        *failure = "ovx_int_init failed";
    const std::size_t wanted = c.shots.size();
    if (ok) {
        ok = wc_test::wait_until(
            [&] {
                std::lock_guard lock(log.mx);
                return log.records.size() >= wanted || ovx_int_get_tracking_state() == ERROR;
            },
            120s);
        std::lock_guard lock(log.mx);
        ok = log.records.size() >= wanted;
        if (!ok)
            *failure = "the driver delivered " + std::to_string(log.records.size()) + " of " +
                       std::to_string(wanted) + " frames (state " +
                       std::to_string(static_cast<int>(ovx_int_get_tracking_state())) + "); the log says:\n" +
                       logged.text();
    }
    ovx_int_shutdown();
    ovx_int_register_cbk(nullptr, nullptr, nullptr, nullptr);
    fakev4l2_reset();
    ovx_int_close_axes(&log.axes);
    *log_text = logged.text();
    if (!ok)
        return false;
    records->assign(wanted, Record{});
    for (const Record& r : log.records)
        if (r.counter >= 1 && r.counter <= wanted)
            (*records)[r.counter - 1] = r;
    return true;
}

} // namespace ovx_faces
