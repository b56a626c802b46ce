/*
 * Copies the left and right limits of six axes out of the loaded preferences, and does so again
 * when the configuration file changes. The watcher is polled: each call to changed() compares the
 * file's present identity with the one last seen, and only on a difference reads the preferences
 * and then the limits.
 */
#include "tools/ovix/profile_limits.h"

#include <sys/stat.h>

#include "common/utils/utils.h"
#include "core/axes/axis.h"
#include "core/prefs/prefs.h"

namespace ovix_cli {

bool read_profile_limits(const std::string& profile, ovx_outputs::ProfileLimits* limits, std::string* error) {
    using ovx_outputs::PoseAxis;
    struct Pair {
        PoseAxis pose;
        axis_t axis;
    };
    // Limits are stored by pose axis but read by axis_t, so the two enumerations need not share an
    // order.
    constexpr Pair pairs[] = {{PoseAxis::pitch, PITCH}, {PoseAxis::yaw, YAW}, {PoseAxis::roll, ROLL},
                              {PoseAxis::x, TX},        {PoseAxis::y, TY},    {PoseAxis::z, TZ}};
    ovx_axes_t axes = nullptr;
    ovx_int_init_axes(&axes, profile.c_str());
    const bool ok = axes != nullptr && axes->initialized;
    if (ok) {
        for (const Pair& p : pairs) {
            ovx_outputs::AxisLimits& l = (*limits)[static_cast<size_t>(p.pose)];
            l.left = ovx_int_get_axis_param(axes, p.axis, AXIS_LLIMIT);
            l.right = ovx_int_get_axis_param(axes, p.axis, AXIS_RLIMIT);
        }
    } else {
        *error = "cannot load profile '" + profile + "'";
    }
    // Reached on success and on failure alike, so the axes are closed either way.
    ovx_int_close_axes(&axes);
    return ok;
}

// file_ is declared before seen_ and so is set when identity() needs it. The file as it is now
// becomes the baseline: only later changes are reported.
ProfileLimitsWatcher::ProfileLimitsWatcher(std::string file, std::string profile)
    : file_(std::move(file)), profile_(std::move(profile)), seen_(identity()) {}

std::string ProfileLimitsWatcher::identity() const {
    struct stat st {};
    if (stat(file_.c_str(), &st) != 0)
        return {};
    // A file replaced by another of the same size still shows up through its inode or its time of
    // change, which is taken to the nanosecond.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

bool ProfileLimitsWatcher::changed(ovx_outputs::ProfileLimits* limits) {
    std::string now = identity();
    // A file that cannot be looked at is no change, and seen_ keeps the old identity to compare
    // with when it is back.
    if (now.empty() || now == seen_)
        return false;
    // Stored before the reading is tried, so a file that cannot be read is logged once and not
    // tried again until it changes.
    seen_ = now;
    std::string error;
    if (!ovx_int_read_prefs(file_.c_str(), true) || !read_profile_limits(profile_, limits, &error)) {
        ovx_int_log_message("Joystick: keeps the limits it had, the changed %s could not be read\n", file_.c_str());
        return false;
    }
    ovx_int_log_message("Joystick: the limits of profile %s changed in %s\n", profile_.c_str(), file_.c_str());
    return true;
}

} // namespace ovix_cli
