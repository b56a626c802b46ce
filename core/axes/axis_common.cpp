#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/utils/utils.h"
#include "core/axes/axis_internal.h"

namespace ovx_axes_detail {

namespace {

struct axis_names {
    const char* prefix;
    const char* desc;
};

// Indexed by axis_t.
constexpr std::array<axis_names, 6> k_axis_names{{
    {"Pitch", "PITCH"},
    {"Roll", "ROLL"},
    {"Yaw", "YAW"},
    {"Xtranslation", "TX"},
    {"Ytranslation", "TY"},
    {"Ztranslation", "TZ"},
}};

// Accepts 0 to 5; MISC, which is 6, is rejected like any other stray value. Since fail does not
// return, the result can index k_axis_names directly.
int checked_index(axis_t id)
{
    const int i = static_cast<int>(id);
    if (i < 0 || i >= static_cast<int>(k_axis_names.size())) {
        fail("axis id out of range", i);
    }
    return i;
}

} // namespace

[[noreturn]] void fail(const char* what, int value)
{
    // Also on stderr: the log file is easy to miss when a programming error ends the process.
    ovx_int_log_message("axis: %s: %d!\n", what, value);
    std::fprintf(stderr, "axis: %s: %d!\n", what, value);
    std::abort();
}

// Being a local static, the mutex is built on first use, even from another module's static
// initialiser. It is not recursive, so code holding it must not call a function that locks it
// again.
std::mutex& axes_mutex()
{
    static std::mutex m;
    return m;
}

axis_def& checked_axis(ovx_axes& record, axis_t id)
{
    // The record keeps its axes in the order pitch, yaw, roll while axis_t counts pitch, roll, yaw.
    switch (static_cast<axis_t>(checked_index(id))) {
    case PITCH: return record.pitch_axis;
    case ROLL: return record.roll_axis;
    case YAW: return record.yaw_axis;
    case TX: return record.tx_axis;
    case TY: return record.ty_axis;
    // Only TZ can arrive here, because checked_index has already stopped everything outside the
    // six axes.
    default: return record.tz_axis;
    }
}

const axis_def& checked_axis(const ovx_axes& record, axis_t id)
{
    return checked_axis(const_cast<ovx_axes&>(record), id);
}

const char* axis_prefix(axis_t id)
{
    return k_axis_names[checked_index(id)].prefix;
}

axis_def before_values()
{
    axis_def a{};
    a.enabled = true;
    a.inverted = false;
    a.curve_defs = splines_def{0.0f, 0.5f, 0.5f};
    a.valid = false;
    a.factor = 1.0f;
    a.l_limit = 50.0f;
    a.r_limit = 50.0f;
    a.filter_factor = 0.2f;
    // Files from before the One Euro filter name no type: they keep the classic filter.
    a.filter_type = OVX_FILTER_CLASSIC;
    a.min_cutoff = 1.0f;
    a.beta = 0.0f;
    a.derivative_cutoff = 1.0f;
    a.prefix = nullptr;
    return a;
}

// Relies on TX, TY and TZ being the highest valid ids in axis_t.
bool is_translation(axis_t id)
{
    return checked_index(id) >= static_cast<int>(TX);
}

} // namespace ovx_axes_detail

OVX_EXTERN_C_BEGIN

OVX_API const char* ovx_int_axis_get_desc(axis_t id)
{
    return ovx_axes_detail::k_axis_names[ovx_axes_detail::checked_index(id)].desc;
}

OVX_API const char* ovx_int_axis_param_get_desc(axis_param_t id)
{
    static constexpr std::array<const char*, 13> k_descs{
        "Deadzone",    "Inverted",          "Left Curvature",     "Right Curvature", "Sensitivity",
        "Left Sensitivity", "Right Sensitivity", "Limit",        "Left Limit",      "Right Limit",
        "Filter Factor",    "Enabled",           "FULL"};
    const int i = static_cast<int>(id);
    if (i < 0 || i >= static_cast<int>(k_descs.size())) {
        ovx_axes_detail::fail("parameter id out of range", i);
    }
    return k_descs[i];
}

OVX_EXTERN_C_END
