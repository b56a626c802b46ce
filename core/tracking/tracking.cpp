// Set-up of the pipeline, the per-frame update on the tracking thread and the hand-out of the
// current pose to the host.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/utils/utils.h"
#include "core/pose/camera_frame.h"
#include "core/pose/pose.h"
#include "core/prefs/prefs.h"
#include "core/prefs/field_of_view.h"
#include "core/prefs/pref_global.h"
#include "core/tracking/tracking.h"
#include "core/tracking/tracking_state.h"

using ovx_tracking_detail::pose_gate;
using ovx_tracking_detail::raw_values;
using ovx_tracking_detail::state;
using ovx_tracking_detail::tracking_state;

namespace {

// steady_clock is CLOCK_MONOTONIC here, the clock V4L2 stamps its buffers with.
double monotonic_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

namespace ovx_tracking_detail {

// The one shared state of the pipeline. As a function-local static it is built on first use, and
// the language makes that first use sound even when two threads arrive together.
tracking_state& state()
{
    static tracking_state s;
    return s;
}

} // namespace ovx_tracking_detail

namespace {

// Equals the length of the points arrays in pose_t; the two have to change together.
constexpr unsigned k_max_blobs = 3;

// The number of blobs that may be read: 0 without an array whatever num_blobs says, and 3 for a
// list of 5.
unsigned valid_blob_count(const frame_type& frame)
{
    if (frame.bloblist.blobs == nullptr) {
        return 0;
    }
    return std::min(frame.bloblist.num_blobs, k_max_blobs);
}

// Relaxed order is enough, since the flag guards no other data. A flag still at DBG_CHECK counts
// as off.
bool is_on(const std::atomic<dbg_flag_type>& flag)
{
    return flag.load(std::memory_order_relaxed) == DBG_ON;
}

bool blob_finite(const blob_type& b)
{
    return std::isfinite(b.x) && std::isfinite(b.y);
}

// Works in place, so it may run only once per frame; a second pass would undo or mix the changes.
// With exchange and flip X set, (10, 20) becomes (20, 10) and then (-20, 10).
void correct_orientation(blob_type* blobs, unsigned count, int orientation)
{
    for (unsigned i = 0; i < count; ++i) {
        blob_type& b = blobs[i];
        if ((orientation & ORIENT_XCHG_XY) != 0) {
            std::swap(b.x, b.y);
        }
        // The flips apply to the exchanged values.
        if ((orientation & ORIENT_FLIP_X) != 0) {
            b.x = -b.x;
        }
        if ((orientation & ORIENT_FLIP_Y) != 0) {
            b.y = -b.y;
        }
    }
}

void log_blobs(const blob_type* blobs, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        ovx_int_log_message("*DBG_t* %d: %g %g %d\n", static_cast<int>(i), blobs[i].x, blobs[i].y,
                            static_cast<int>(blobs[i].score));
    }
}

double distance(const blob_type& a, const blob_type& b)
{
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

uint8_t confidence_percent(const face_report_type& face)
{
    if (face.reported == 0) {
        return 100;
    }
    const float c = face.confidence;
    if (!(c > 0.0f)) { // a NaN too
        return 0;
    }
    return c >= 1.0f ? 100 : static_cast<uint8_t>(std::lround(c * 100.0f));
}

void store_raw(tracking_state& s, const raw_values& r, uint8_t confidence)
{
    std::lock_guard<std::mutex> lock(s.pose_mutex);
    s.current_pose.raw_pitch = r.pitch;
    s.current_pose.raw_yaw = r.yaw;
    s.current_pose.raw_roll = r.roll;
    s.current_pose.raw_tx = r.tx;
    s.current_pose.raw_ty = r.ty;
    s.current_pose.raw_tz = r.tz;
    s.current_pose.held = 0;
    s.current_pose.confidence = confidence;
    s.pose_time = s.frame_time;
    s.counter_d.fetch_add(1, std::memory_order_relaxed);
}

// A frame that moved no pose: the raw values stay, only what is said of them changes.
void store_no_pose(tracking_state& s, bool held, uint8_t confidence)
{
    std::lock_guard<std::mutex> lock(s.pose_mutex);
    s.current_pose.held = held ? 1 : 0;
    s.current_pose.confidence = confidence;
}

// A frame's blobs made ready for the pose computation, which may run on them twice: against
// the present reference, and again taking a new one.
struct measurement {
    bool single = false;
    std::array<blob_type, 3> at_depth{}; // three-point models: at the pose code's focal depth
    blob_type point{};                   // single point: the largest blob, corrected
    float width = 0.0f;                  // single point: the frame's width
};

bool measure_three_point(tracking_state& s, frame_type* frame, double blob_scale, measurement& m)
{
    blob_type* blobs = frame->bloblist.blobs;
    if (blobs == nullptr || frame->bloblist.num_blobs != 3 || !blob_finite(blobs[0]) ||
        !blob_finite(blobs[1]) || !blob_finite(blobs[2])) {
        return false;
    }
    correct_orientation(blobs, 3, s.orientation.load(std::memory_order_relaxed));
    if (is_on(s.tracking_dbg_flag)) {
        log_blobs(blobs, 3);
        ovx_int_log_message("*DBG_t* d1 = %g   d2 = %g   d3 = %g\n", distance(blobs[0], blobs[1]),
                            distance(blobs[0], blobs[2]), distance(blobs[1], blobs[2]));
    }
    // The pose code sees every camera at its own focal depth; the frame keeps the camera's units
    // for the host and the preview.
    m.single = false;
    for (unsigned i = 0; i < 3; ++i) {
        m.at_depth[i] = blob_type{static_cast<float>(blobs[i].x * blob_scale),
                                  static_cast<float>(blobs[i].y * blob_scale), blobs[i].score};
    }
    return true;
}

bool measure_single_point(tracking_state& s, frame_type* frame, measurement& m)
{
    if (!ovx_int_check_pose()) {
        return false;
    }
    const unsigned count = valid_blob_count(*frame);
    blob_type* blobs = frame->bloblist.blobs;
    if (is_on(s.tracking_dbg_flag)) {
        log_blobs(blobs, count);
    }
    // A frame without width would turn every position into infinity.
    if (count < 1 || !blob_finite(blobs[0]) || frame->width == 0) {
        return false;
    }
    correct_orientation(blobs, count, s.orientation.load(std::memory_order_relaxed));
    m.single = true;
    m.point = blobs[0];
    m.width = static_cast<float>(frame->width);
    return true;
}

bool three_point_raw(tracking_state& s, measurement& m, bool centering, raw_values& out)
{
    pose_t computed{};
    if (!ovx_int_pose_process_blobs(bloblist_type{3, m.at_depth.data()}, &computed, centering)) {
        return false;
    }
    if (centering) {
        s.recentred.store(true, std::memory_order_relaxed);
    }
    raw_values r{computed.pitch, computed.yaw, computed.roll, computed.tx, computed.ty, computed.tz};
    if (!std::isfinite(r.pitch) || !std::isfinite(r.yaw) || !std::isfinite(r.roll) ||
        !std::isfinite(r.tx) || !std::isfinite(r.ty) || !std::isfinite(r.tz)) {
        return false;
    }
    if (s.placed) {
        double pitch = r.pitch, yaw = r.yaw, roll = r.roll;
        ovx::pose::vec3 t{r.tx, r.ty, r.tz};
        // Until the first recentre the reference is the model's own frame, which faces the
        // camera: the rotation is the head's orientation in camera axes, C R_screen, rather than
        // a rotation between two of them.
        ovx::pose::camera_to_screen(s.to_camera, !s.recentred.load(std::memory_order_relaxed), pitch, yaw, roll, t);
        r = raw_values{static_cast<float>(pitch), static_cast<float>(yaw), static_cast<float>(roll),
                       static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2])};
    }
    if (s.behind.load(std::memory_order_relaxed)) {
        r.pitch = -r.pitch;
        r.roll = -r.roll;
        r.tx = -r.tx;
        r.tz = -r.tz;
    }
    out = r;
    return true;
}

void single_point_raw(tracking_state& s, const measurement& m, bool centering, raw_values& out)
{
    const blob_type& b = m.point;
    if (centering) {
        s.c_x = b.x;
        s.c_y = b.y;
        s.c_z = std::sqrt(static_cast<float>(b.score)) * 1000.0f;
    }
    float p = (b.y - s.c_y) * 200.0f / m.width;
    const float q = (s.c_x - b.x) * 200.0f / m.width;
    // The blob's size is the distance cue: as large as at the recentre gives 0.
    float z = 0.0f;
    if (ovx_int_is_face() && b.score != 0) {
        z = s.c_z / std::sqrt(static_cast<float>(b.score)) - 1000.0f;
    }
    if (s.behind.load(std::memory_order_relaxed)) {
        p = -p;
        z = -z;
    }
    out = raw_values{p, q, 0.0f, 0.0f, 0.0f, z};
}

// The raw pose of the measured frame against the reference; centering makes the frame the
// reference first. False when the frame gives no finite pose.
bool raw_pose(tracking_state& s, measurement& m, bool centering, raw_values& out)
{
    if (m.single) {
        single_point_raw(s, m, centering, out);
        return true;
    }
    return three_point_raw(s, m, centering, out);
}

void log_raw(const tracking_state& s, const measurement& m, const raw_values& r)
{
    if (m.single || !is_on(s.raw_dbg_flag)) {
        return;
    }
    std::printf("*DBG_r* yaw: %g pitch: %g roll: %g\n", static_cast<double>(r.yaw),
                static_cast<double>(r.pitch), static_cast<double>(r.roll));
    ovx_int_log_message("*DBG_r* x: %g y: %g z: %g\n", static_cast<double>(r.tx),
                        static_cast<double>(r.ty), static_cast<double>(r.tz));
}

// A trusted frame's raw pose, or none (have false): a recentre asked for waits for the next
// pose, the auto-centre follows a still head, and the pose is stored for the host. False when
// there was no pose.
bool store_trusted(tracking_state& s, bool have, bool centering, raw_values& r, uint64_t time_us, bool held_when_none)
{
    if (!have) {
        if (centering) {
            s.recenter.store(true); // the next good frame takes the reference
        }
        store_no_pose(s, held_when_none, 100);
        s.centring.interrupt();
        return false;
    }
    s.gate.accept(r);
    if (centering) {
        s.centring.reset();
    }
    s.centring.apply(r, time_us);
    store_raw(s, r, 100);
    return true;
}

// A device that says nothing of a face is trusted as every device always was.
int publish_unreported(tracking_state& s, measurement* m, uint64_t time_us)
{
    // Taking the request in one step means a recentre asked for during the computation is
    // kept for the next frame instead of being cleared with this one.
    const bool centering = m != nullptr && s.recenter.exchange(false);
    raw_values r{};
    const bool have = m != nullptr && raw_pose(s, *m, centering, r);
    if (!store_trusted(s, have, centering, r, time_us, s.gate.holding())) {
        return 1;
    }
    log_raw(s, *m, r);
    return 0;
}

// A face tracker's frame: only a pose the gate lets through is published. The reference stays
// as it is until then, so a recentre asked for while the pose holds is taken by the first
// trusted frame that moves it.
int publish_reported(tracking_state& s, measurement* m, const face_report_type& face, uint64_t time_us)
{
    const uint8_t confidence = confidence_percent(face);
    raw_values candidate{};
    // No raw pose is computed from a frame the tracker is unsure of; one that gives none has
    // lost the face.
    if (!(face.confidence >= OVX_MIN_FACE_CONFIDENCE) || m == nullptr ||
        !raw_pose(s, *m, false, candidate)) {
        s.gate.distrust();
        store_no_pose(s, true, confidence);
        s.centring.interrupt();
        return 1;
    }
    if (s.gate.offer(candidate) == pose_gate::verdict::hold) {
        store_no_pose(s, true, confidence);
        s.centring.interrupt();
        return 1;
    }
    raw_values r = candidate;
    if (s.recenter.exchange(false)) {
        if (raw_pose(s, *m, true, r)) {
            s.gate.accept(r);
            s.centring.reset();
        } else {
            s.recenter.store(true);
            r = candidate;
        }
    }
    s.centring.apply(r, time_us);
    store_raw(s, r, confidence);
    log_raw(s, *m, r);
    return 0;
}

// A pose the device measured itself: no model, no blobs, only the reference between it and
// the raw pose. Trusted as a frame without a face report is.
int publish_device_pose(tracking_state& s, const pose_report_type& p, uint64_t time_us)
{
    const bool centering = s.recenter.exchange(false);
    raw_values r{};
    const bool have = s.reference.relative(p, centering, r);
    return store_trusted(s, have, centering, r, time_us, false) ? 0 : 1;
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_check_pose(void)
{
    if (!ovx_int_model_changed(true)) {
        return true;
    }
    reflector_model_type rm{};
    if (!ovx_int_get_model_setup(&rm)) {
        ovx_int_log_message("Can't get pose setup!\n");
        return false;
    }
    ovx_int_log_message("Initializing model!\n");
    if (!ovx_int_pose_init(rm)) {
        ovx_int_log_message("Can't initialize pose!\n");
        return false;
    }
    state().recentred.store(false, std::memory_order_relaxed); // the model's own frame is the reference
    return true;
}

OVX_API bool ovx_int_init_tracking(void)
{
    tracking_state& s = state();
    s.configured_fov.store(ovx_int_has_field_of_view() ? ovx_int_get_field_of_view(0.0f) : 0.0f);
    // Looked up once, so the per-frame path never consults the environment.
    if (s.tracking_dbg_flag.load() == DBG_CHECK) {
        s.tracking_dbg_flag.store(ovx_int_get_dbg_flag('t'));
        s.raw_dbg_flag.store(ovx_int_get_dbg_flag('r'));
    }
    const int orientation = ovx_int_get_orientation();
    s.orientation.store(orientation);
    s.behind.store((orientation & ORIENT_FROM_BEHIND) != 0);
    if (!ovx_int_check_pose()) {
        ovx_int_log_message("Can't get pose setup!\n");
        return false;
    }
    ovx_int_read_camera_placement();
    ovx_int_log_message("Tracking initialized!\n");
    {
        std::lock_guard<std::mutex> lock(s.pose_mutex);
        s.current_pose.held = 0;
        s.current_pose.confidence = 100;
    }
    s.gate_reset.store(true);
    s.tracking_initialized.store(true);
    s.recenter.store(false);
    return true;
}

OVX_API double ovx_int_blob_scale(double fov_deg, unsigned width)
{
    const double focal = ovx_int_focal_length(fov_deg, static_cast<double>(width));
    // A camera with half the reference focal length gets a factor of 2. When no positive focal
    // length is known, 1 leaves the coordinates as they are.
    return focal > 0.0 ? OVX_POSE_FOCAL_DEPTH / focal : 1.0;
}

OVX_API int ovx_int_update_pose(frame_type* frame)
{
    return ovx_int_update_camera_pose(nullptr, frame);
}

OVX_API int ovx_int_update_camera_pose(const camera_control_block* ccb, frame_type* frame)
{
    tracking_state& s = state();
    s.frame_time = frame->time > 0.0 ? frame->time : monotonic_seconds();
    if (s.gate_reset.exchange(false)) {
        s.gate.reset();
        s.centring.reset();
        s.reference.reset();
    }
    if (ovx_int_model_changed(false)) {
        ovx_int_check_pose();
        s.recenter.store(true);
        s.gate.reset(); // poses of the old model say nothing of the new one's
    }
    if (s.placement_changed.exchange(false)) {
        const ovx::pose::camera_placement placement{s.camera_pitch.load(), s.camera_yaw.load(),
                                                    s.camera_roll.load()};
        s.placed = !placement.is_level();
        s.to_camera = ovx::pose::screen_to_camera(placement);
    }
    s.centring.set_rate(s.auto_centre_rate.load(std::memory_order_relaxed));
    const unsigned count = valid_blob_count(*frame);
    bloblist_type sortable = frame->bloblist;
    sortable.num_blobs = count;
    if (count > 0) {
        ovx_int_pose_sort_blobs(sortable);
    }
    {
        std::lock_guard<std::mutex> lock(s.pose_mutex);
        pose_t& cur = s.current_pose;
        cur.resolution_x = frame->width;
        cur.resolution_y = frame->height;
        for (unsigned i = 0; i < k_max_blobs; ++i) {
            const bool have = i < count;
            cur.points_x[i] = have ? frame->bloblist.blobs[i].x : 0.0f;
            cur.points_y[i] = have ? frame->bloblist.blobs[i].y : 0.0f;
            cur.points_s[i] = have ? static_cast<float>(frame->bloblist.blobs[i].score) : 0.0f;
        }
    }
    const auto time_us = static_cast<uint64_t>(std::llround(s.frame_time * 1e6));
    if (frame->pose.reported != 0) {
        return publish_device_pose(s, frame->pose, time_us);
    }
    measurement m;
    bool measured = false;
    if (ovx_int_is_single_point()) {
        measured = measure_single_point(s, frame, m);
    } else {
        const float configured = s.configured_fov.load(std::memory_order_relaxed);
        const float fov = configured > 0.0f ? configured : (ccb != nullptr ? ccb->field_of_view : 0.0f);
        const unsigned space = ccb != nullptr && ccb->blob_space_width != 0 ? ccb->blob_space_width
                                                                              : frame->width;
        measured = measure_three_point(s, frame, ovx_int_blob_scale(fov, space), m);
    }
    measurement* usable = measured ? &m : nullptr;
    return frame->face.reported != 0 ? publish_reported(s, usable, frame->face, time_us)
                                     : publish_unreported(s, usable, time_us);
}

OVX_API int ovx_int_tracking_get_pose(pose_t* pose)
{
    tracking_state& s = state();
    if (!s.tracking_initialized.load()) {
        ovx_int_init_tracking();
    }
    std::lock_guard<std::mutex> lock(s.pose_mutex);
    // The host owns this field, so it is saved across the copy of the whole record.
    const uint8_t status = pose->status;
    *pose = s.current_pose;
    pose->status = status;
    // The running count lives outside current_pose. Reading it under the lock store_raw uses makes
    // it match the raw values just copied.
    pose->counter = s.counter_d.load(std::memory_order_relaxed);
    return 0;
}

OVX_API double ovx_int_tracking_pose_time(void)
{
    tracking_state& s = state();
    std::lock_guard<std::mutex> lock(s.pose_mutex);
    return s.pose_time;
}

OVX_API void ovx_int_set_auto_centre_rate(float degrees_per_second)
{
    state().auto_centre_rate.store(degrees_per_second, std::memory_order_relaxed);
}

OVX_API void ovx_int_read_camera_placement(void)
{
    tracking_state& s = state();
    // A key the file lacks (or holds as no number) leaves that angle level.
    float angle[3] = {0.0f, 0.0f, 0.0f};
    const char* keys[3] = {"Camera-pitch", "Camera-yaw", "Camera-roll"};
    for (int i = 0; i < 3; ++i) {
        if (!ovx_int_get_checked_key_flt("Global", keys[i], &angle[i]) || !std::isfinite(angle[i])) {
            angle[i] = 0.0f;
        }
    }
    s.camera_pitch.store(angle[0]);
    s.camera_yaw.store(angle[1]);
    s.camera_roll.store(angle[2]);
    s.placement_changed.store(true);
}

OVX_API int ovx_int_recenter_tracking(void)
{
    // Only leaves a request; the tracking thread takes it up with a later usable frame, so the 0
    // returned does not mean the centre has moved yet.
    state().recenter.store(true);
    return 0;
}

OVX_EXTERN_C_END
