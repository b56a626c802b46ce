// The host's step from raw pose to output: response curves, alignment of the translations
// with the head, and smoothing.
#include <array>
#include <cmath>
#include <numbers>

#include "core/axes/axis_filter.h"
#include "core/pose/math_utils.h"
#include "core/prefs/pref_global.h"
#include "core/tracking/tracking.h"

namespace {

// The filters' memories. They belong to the one host thread that post-processes.
std::array<ovx_axis_filter_memory, 3> filtered_angles{};
std::array<ovx_axis_filter_memory, 3> filtered_translations{};

double radians(float degrees)
{
    return static_cast<double>(degrees) * std::numbers::pi / 180.0;
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API void ovx_int_reset_filters(void)
{
    filtered_angles = {};
    filtered_translations = {};
}

OVX_API bool ovx_int_postprocess_axes(ovx_axes_t axes, pose_t* pose, pose_t* unfiltered)
{
    // The time is that of the last published pose, not of this call, so a repeated call while the
    // pose holds passes the same time again.
    return ovx_int_postprocess_axes_at(axes, pose, unfiltered, ovx_int_tracking_pose_time());
}

// Angles go first because the alignment of the translations needs their smoothed values. On false
// the output is only partly written: a non-finite angle leaves pose and the filter memories
// untouched, while a failed alignment comes after the angles and their memories have already
// advanced.
OVX_API bool ovx_int_postprocess_axes_at(ovx_axes_t axes, pose_t* pose, pose_t* unfiltered, double frame_time)
{
    const float a = ovx_int_val_on_axis(axes, PITCH, pose->raw_pitch);
    const float b = ovx_int_val_on_axis(axes, YAW, pose->raw_yaw);
    const float c = ovx_int_val_on_axis(axes, ROLL, pose->raw_roll);
    unfiltered->pitch = a;
    unfiltered->yaw = b;
    unfiltered->roll = c;
    // Stops a bad value before the filters, whose memories outlive this call and would carry it
    // into later frames.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
        return false;
    }
    pose->pitch = static_cast<float>(clamp_angle(ovx_int_filter_axis_at(axes, PITCH, a, frame_time, &filtered_angles[0])));
    pose->yaw = static_cast<float>(clamp_angle(ovx_int_filter_axis_at(axes, YAW, b, frame_time, &filtered_angles[1])));
    pose->roll = static_cast<float>(clamp_angle(ovx_int_filter_axis_at(axes, ROLL, c, frame_time, &filtered_angles[2])));

    ovx_vector t{ovx_int_val_on_axis(axes, TX, pose->raw_tx), ovx_int_val_on_axis(axes, TY, pose->raw_ty),
                 ovx_int_val_on_axis(axes, TZ, pose->raw_tz)};
    if (ovx_int_do_tr_align()) {
        // Expresses the head's movement in the head's own frame.
        ovx_matrix rot;
        // Uses the angles just smoothed above, so the translations turn with the view that is put
        // out, not with the jitter of the raw pose.
        ovx_int_euler_to_matrix(radians(pose->pitch), radians(pose->yaw), radians(pose->roll), rot);
        ovx_vector aligned;
        ovx_int_matrix_times_vec(rot, t, aligned);
        if (!ovx_int_is_vector_finite(aligned)) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            t[i] = aligned[i];
        }
    }
    // Unfiltered means before smoothing only: the curves and, when switched on, the alignment are
    // already in these values.
    unfiltered->tx = static_cast<float>(t[0]);
    unfiltered->ty = static_cast<float>(t[1]);
    unfiltered->tz = static_cast<float>(t[2]);
    pose->tx = ovx_int_filter_axis_at(axes, TX, static_cast<float>(t[0]), frame_time, &filtered_translations[0]);
    pose->ty = ovx_int_filter_axis_at(axes, TY, static_cast<float>(t[1]), frame_time, &filtered_translations[1]);
    pose->tz = ovx_int_filter_axis_at(axes, TZ, static_cast<float>(t[2]), frame_time, &filtered_translations[2]);
    return true;
}

OVX_EXTERN_C_END
