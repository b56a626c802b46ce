#include "tools/ovix/profile_limits.h"

#include "core/axes/axis.h"

namespace ovix_cli {

bool read_profile_limits(const std::string& profile, ovx_outputs::ProfileLimits* limits, std::string* error) {
    using ovx_outputs::PoseAxis;
    struct Pair {
        PoseAxis pose;
        axis_t axis;
    };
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
    ovx_int_close_axes(&axes);
    return ok;
}

} // namespace ovix_cli
