// Reading and changing axis settings at run time, and the per-frame response and filter.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/utils/utils.h"
#include "core/axes/axis_internal.h"
#include "core/pose/math_utils.h"
#include "core/prefs/prefs.h"

using namespace ovx_axes_detail;

namespace {

// Getters on a missing or unloaded record answer the built-in values.
axis_def readable_axis(ovx_axes_t axes, axis_t id)
{
    if (axes == nullptr || !axes->initialized) {
        (void)axis_prefix(id); // the id is checked all the same
        // The built-in record has a null prefix, so it serves reading only; no preference key can
        // be built from it.
        return before_values();
    }
    // Returned by value, but the copy still shares the record's prefix pointer, so callers hold
    // axes_mutex() around this call.
    return checked_axis(*axes, id);
}

// Setters call this last, once the record and the preferences both hold the new value. The store
// is atomic because ovx_int_axes_changed reads the flag without taking the mutex.
void raise_changed(ovx_axes& rec)
{
    std::atomic_ref<bool>(rec.axes_changed_flag).store(true);
}

// Joins the axis prefix and the suffix into the key: prefix "Pitch" with "-deadzone" writes
// "Pitch-deadzone" in the profile's section. The caller holds the lock, which keeps prefix and
// section stable.
void write_setting(const ovx_axes& rec, const axis_def& a, const char* suffix, float val)
{
    const std::string key = std::string(a.prefix) + suffix;
    ovx_int_change_key_flt(rec.section, key.c_str(), val);
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_axes_changed(ovx_axes_t axes, bool reset_flag)
{
    if (axes == nullptr) {
        return false;
    }
    // One exchange, so a change marked between reading and clearing is never lost.
    std::atomic_ref<bool> flag(axes->axes_changed_flag);
    // A plain load leaves the flag raised, so a caller that only peeks does not take the change
    // away from the one that resets it.
    return reset_flag ? flag.exchange(false) : flag.load();
}

// A parameter that is not one of the two switches answers false, the same as a switch that is off.
OVX_API bool ovx_int_get_axis_bool_param(ovx_axes_t axes, axis_t id, axis_param_t param)
{
    std::lock_guard<std::mutex> lock(axes_mutex());
    const axis_def a = readable_axis(axes, id);
    switch (param) {
    case AXIS_ENABLED: return a.enabled;
    case AXIS_INVERTED: return a.inverted;
    default: return false;
    }
}

OVX_API bool ovx_int_set_axis_bool_param(ovx_axes_t axes, axis_t id, axis_param_t param, bool val)
{
    std::lock_guard<std::mutex> lock(axes_mutex());
    // An id out of range aborts even when there is no loaded record, so a wrong caller shows up
    // before any profile is read.
    if (axes == nullptr || !axes->initialized) {
        (void)axis_prefix(id);
        return false;
    }
    axis_def& a = checked_axis(*axes, id);
    const char* suffix = nullptr;
    switch (param) {
    case AXIS_ENABLED:
        a.enabled = val;
        suffix = "-enabled";
        break;
    case AXIS_INVERTED:
        a.inverted = val;
        suffix = "-inverted";
        break;
    // Leaves before the key is written and the flag raised, so an unsupported parameter changes
    // nothing.
    default: return false;
    }
    const std::string key = std::string(a.prefix) + suffix;
    ovx_int_change_key(axes->section, key.c_str(), val ? "Yes" : "No");
    raise_changed(*axes);
    return true;
}

OVX_API float ovx_int_get_axis_param(ovx_axes_t axes, axis_t id, axis_param_t param)
{
    std::lock_guard<std::mutex> lock(axes_mutex());
    const axis_def a = readable_axis(axes, id);
    switch (param) {
    case AXIS_DEADZONE: return a.curve_defs.dead_zone;
    case AXIS_LCURV: return a.curve_defs.l_curvature;
    case AXIS_RCURV: return a.curve_defs.r_curvature;
    case AXIS_MULT: return a.factor;
    case AXIS_LLIMIT: return a.l_limit;
    case AXIS_RLIMIT: return a.r_limit;
    case AXIS_FILTER: return a.filter_factor;
    case AXIS_MIN_CUTOFF: return a.min_cutoff;
    case AXIS_BETA: return a.beta;
    case AXIS_DERIVATIVE_CUTOFF: return a.derivative_cutoff;
    default: return 0.0f;
    }
}

// The switch picks the field and its key suffix together, so the value stored in memory and the
// one written to the profile belong to the same setting. A new parameter needs a case here and one
// in ovx_int_get_axis_param.
OVX_API bool ovx_int_set_axis_param(ovx_axes_t axes, axis_t id, axis_param_t param, float val)
{
    std::lock_guard<std::mutex> lock(axes_mutex());
    if (axes == nullptr || !axes->initialized) {
        (void)axis_prefix(id);
        return false;
    }
    axis_def& a = checked_axis(*axes, id);
    float* field = nullptr;
    const char* suffix = nullptr;
    switch (param) {
    case AXIS_DEADZONE: field = &a.curve_defs.dead_zone; suffix = "-deadzone"; break;
    case AXIS_LCURV: field = &a.curve_defs.l_curvature; suffix = "-left-curvature"; break;
    case AXIS_RCURV: field = &a.curve_defs.r_curvature; suffix = "-right-curvature"; break;
    case AXIS_MULT: field = &a.factor; suffix = "-sensitivity"; break;
    case AXIS_LLIMIT: field = &a.l_limit; suffix = "-left-limit"; break;
    case AXIS_RLIMIT: field = &a.r_limit; suffix = "-right-limit"; break;
    case AXIS_FILTER: field = &a.filter_factor; suffix = "-filter"; break;
    case AXIS_MIN_CUTOFF: field = &a.min_cutoff; suffix = "-min-cutoff"; break;
    case AXIS_BETA: field = &a.beta; suffix = "-beta"; break;
    case AXIS_DERIVATIVE_CUTOFF: field = &a.derivative_cutoff; suffix = "-derivative-cutoff"; break;
    default: return false;
    }
    a.valid = false;
    *field = val; // no limiting here: a tool may set what loading would cap
    write_setting(*axes, a, suffix, val);
    raise_changed(*axes);
    return true;
}

// Compares curvatures and limits with a tolerance of 1e-5, as floats read back from text may
// differ slightly. The built-in values, 0.5 and 0.5 with 50 and 50, count as symmetrical.
OVX_API bool ovx_int_is_symetrical(ovx_axes_t axes, axis_t id)
{
    std::lock_guard<std::mutex> lock(axes_mutex());
    const axis_def a = readable_axis(axes, id);
    return std::fabs(a.curve_defs.l_curvature - a.curve_defs.r_curvature) < 1e-5f &&
           std::fabs(a.l_limit - a.r_limit) < 1e-5f;
}

// Maps a raw value to the axis response: invert, pick the limit of that side, scale into -1..1,
// bend by the curve, scale back to the limit.
OVX_API float ovx_int_val_on_axis(ovx_axes_t axes, axis_t id, float x)
{
    axis_def a;
    {
        // A consistent copy of the settings; the curve itself is evaluated outside the lock.
        std::lock_guard<std::mutex> lock(axes_mutex());
        if (axes == nullptr || !axes->initialized) {
            (void)axis_prefix(id);
            return 0.0f;
        }
        a = checked_axis(*axes, id);
    }
    if (!a.enabled) {
        return 0.0f;
    }
    // The sign flips before the side is chosen, so on an inverted axis an input of 10 becomes -10
    // and uses the left limit.
    if (a.inverted) {
        x = -x;
    }
    // Deriving the points is a few operations, cheaper than keeping a cache coherent.
    splines curves;
    ovx_int_curve2pts(&a.curve_defs, &curves);
    const float limit = x < 0.0f ? a.l_limit : a.r_limit;
    // A side with a limit of about zero gives no movement; leaving here also keeps the division
    // below from dividing by zero.
    if (limit < 1e-5f) {
        return 0.0f;
    }
    // With factor 2, x 10 and limit 50 the curve is entered at 0.4; x 40 would give 1.6 and is
    // held at 1, so input beyond the limit adds nothing.
    const float c = std::clamp(a.factor * x / limit, -1.0f, 1.0f);
    return ovx_int_spline_point(&curves, c) * limit;
}

OVX_API float ovx_int_filter_axis(ovx_axes_t axes, axis_t id, float x, float* y_minus_1)
{
    if (y_minus_1 == nullptr) {
        fail("null filter memory passed to ovx_int_filter_axis for axis", id);
    }
    float l_limit = 0.0f;
    float r_limit = 0.0f;
    float filter_factor = 0.0f;
    {
        // The three settings are read together, so a concurrent change is seen whole or not.
        std::lock_guard<std::mutex> lock(axes_mutex());
        if (axes == nullptr || !axes->initialized) {
            (void)axis_prefix(id);
            return 0.0f;
        }
        const axis_def& a = checked_axis(*axes, id);
        // A disabled axis answers 0 without touching *y_minus_1, so after it is enabled again the
        // filter continues from its last output.
        if (!a.enabled) {
            return 0.0f;
        }
        l_limit = a.l_limit;
        r_limit = a.r_limit;
        filter_factor = a.filter_factor;
    }
    // The strength grows with the wider of the two limits: limits of 50 and a filter factor of 0.2
    // give 10, and TZ gets 100. classic_factor in axis_filter.cpp computes the same value and has
    // to stay in step with this.
    float f = std::max(l_limit, r_limit) * filter_factor;
    if (id == TZ) {
        f *= 10.0f;
    }
    const float y = ovx_int_nonlinfilt(x, *y_minus_1, f);
    *y_minus_1 = y;
    return y;
}

OVX_EXTERN_C_END
