// The per-axis filters: the classic non-linear one and the One Euro filter, and reading their
// settings from a profile.
#include "core/axes/axis_filter.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>
#include <strings.h>

#include "core/axes/axis_internal.h"
#include "core/pose/math_utils.h"
#include "core/prefs/prefs.h"

using namespace ovx_axes_detail;

namespace {

// The smoothing factor of an exponential filter with cutoff fc over a step of te seconds.
double smoothing_factor(double te, double fc)
{
    // Both te and fc must be above zero; one_euro_step ensures that before calling. For a step of
    // 0.01 s, a cutoff of 1 Hz gives about 0.06 and 10 Hz about 0.39, so a higher cutoff follows
    // the input more closely.
    const double tau = 1.0 / (2.0 * std::numbers::pi * fc);
    return 1.0 / (1.0 + tau / te);
}

// Smooths the speed first, then lets that speed raise the cutoff for the value: a still head is
// filtered heavily, a fast one lags less. The memory changes only on the first sample and after a
// usable result.
float one_euro_step(const ovx_axis_filter_settings& s, float x, double t, ovx_axis_filter_memory& m)
{
    // The first sample passes through unfiltered and becomes the starting point, with a speed of
    // zero.
    if (!m.started) {
        m.started = true;
        m.classic_prev = x;
        m.euro_dx = 0.0;
        m.euro_t = t;
        return x;
    }
    const double te = t - m.euro_t;
    // Repeated or backward times hold the last output and keep euro_t, so filtering resumes once t
    // passes it. The negated test also catches a NaN time.
    if (!(te > 0.0)) {
        return m.classic_prev;
    }
    const double prev = m.classic_prev;
    // The speed is measured from the last filtered output, not from the last raw sample.
    const double dx = (static_cast<double>(x) - prev) / te;
    // Cutoffs of 0 Hz or below would freeze the output for good; a profile may hold them.
    const double d_cutoff = std::max(static_cast<double>(s.derivative_cutoff), 1e-3);
    const double a_d = smoothing_factor(te, d_cutoff);
    const double dx_hat = a_d * dx + (1.0 - a_d) * m.euro_dx;
    // A negative beta counts as 0, so speed can never lower the cutoff below the resting one. With
    // min_cutoff 1, beta 0.1 and a speed of 50 the cutoff is 6 Hz.
    const double fc = std::max(static_cast<double>(s.min_cutoff), 1e-3) +
                      std::max(static_cast<double>(s.beta), 0.0) * std::fabs(dx_hat);
    const double a = smoothing_factor(te, fc);
    const double y = a * static_cast<double>(x) + (1.0 - a) * prev;
    // An overflow or NaN must not enter the memory, where it would spoil each later output. The
    // old state and time stay, so the next sample is simply a longer step. The negated comparison
    // is true for NaN as well.
    if (!(std::fabs(y) <= FLT_MAX) || !std::isfinite(dx_hat)) {
        return m.classic_prev;
    }
    m.euro_dx = dx_hat;
    m.euro_t = t;
    m.classic_prev = static_cast<float>(y);
    return m.classic_prev;
}

// The classic filter's strength for an axis: larger limits smooth more, Z ten times more.
float classic_factor(const axis_def& a, axis_t id)
{
    float f = std::max(a.l_limit, a.r_limit) * a.filter_factor;
    if (id == TZ) {
        f *= 10.0f;
    }
    return f;
}

// Copies what a filter step needs into a plain struct, so the step itself runs without the axes
// lock.
ovx_axis_filter_settings settings_of(const axis_def& a, axis_t id)
{
    ovx_axis_filter_settings s{};
    s.type = a.filter_type;
    s.classic_factor = classic_factor(a, id);
    s.min_cutoff = a.min_cutoff;
    s.beta = a.beta;
    s.derivative_cutoff = a.derivative_cutoff;
    return s;
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API float ovx_int_filter_step(const ovx_axis_filter_settings* settings, float x, double t,
                                  ovx_axis_filter_memory* memory)
{
    if (settings == nullptr || memory == nullptr) {
        fail("null settings or memory passed to ovx_int_filter_step", 0);
    }
    // A NaN or infinite sample repeats the last output and leaves the memory as it was, for both
    // filter types.
    if (!std::isfinite(x)) {
        return memory->classic_prev;
    }
    if (settings->type == OVX_FILTER_ONE_EURO) {
        return one_euro_step(*settings, x, t, *memory);
    }
    const float y = ovx_int_nonlinfilt(x, memory->classic_prev, settings->classic_factor);
    // Both filters keep their last output in classic_prev, which is what lets the type change
    // while running.
    memory->classic_prev = y;
    // A later switch to One-euro carries on from here instead of jumping to a raw sample.
    memory->started = true;
    memory->euro_dx = 0.0;
    memory->euro_t = t;
    return y;
}

// Fills *out in every case, with the built-in settings when no profile is loaded. The result only
// tells whether the axis is loaded and enabled.
OVX_API bool ovx_int_axis_filter_settings(ovx_axes_t axes, axis_t id, ovx_axis_filter_settings* out)
{
    std::lock_guard<std::mutex> lock(axes_mutex());
    if (axes == nullptr || !axes->initialized) {
        (void)axis_prefix(id);
        *out = settings_of(before_values(), id);
        return false;
    }
    const axis_def& a = checked_axis(*axes, id);
    *out = settings_of(a, id);
    return a.enabled;
}

OVX_API float ovx_int_filter_axis_at(ovx_axes_t axes, axis_t id, float x, double t,
                                     ovx_axis_filter_memory* memory)
{
    if (memory == nullptr) {
        fail("null filter memory passed to ovx_int_filter_axis_at for axis", id);
    }
    ovx_axis_filter_settings s{};
    // The lock is released again when this call returns. A disabled or unloaded axis answers 0 and
    // its memory stays unchanged.
    if (!ovx_int_axis_filter_settings(axes, id, &s)) {
        return 0.0f;
    }
    return ovx_int_filter_step(&s, x, t, memory);
}

OVX_API const char* ovx_int_filter_type_name(ovx_filter_type type)
{
    return type == OVX_FILTER_ONE_EURO ? "One-euro" : "Classic";
}

// Matches without regard to case. On a null or unknown name *type is left alone, so the caller's
// earlier value stands.
OVX_API bool ovx_int_filter_type_from_name(const char* name, ovx_filter_type* type)
{
    if (name == nullptr) {
        return false;
    }
    if (strcasecmp(name, "Classic") == 0) {
        *type = OVX_FILTER_CLASSIC;
        return true;
    }
    if (strcasecmp(name, "One-euro") == 0) {
        *type = OVX_FILTER_ONE_EURO;
        return true;
    }
    return false;
}

OVX_API ovx_filter_type ovx_int_get_axis_filter_type(ovx_axes_t axes, axis_t id)
{
    ovx_axis_filter_settings s{};
    (void)ovx_int_axis_filter_settings(axes, id, &s);
    // The result of the call above can be ignored, because the type is filled in for a disabled or
    // unloaded axis too.
    return s.type;
}

OVX_API bool ovx_int_set_axis_filter_type(ovx_axes_t axes, axis_t id, ovx_filter_type type)
{
    std::lock_guard<std::mutex> lock(axes_mutex());
    if (axes == nullptr || !axes->initialized) {
        (void)axis_prefix(id);
        return false;
    }
    axis_def& a = checked_axis(*axes, id);
    a.filter_type = type;
    const std::string key = std::string(a.prefix) + "-filter-type";
    // Written with the spelling that ovx_int_filter_type_from_name accepts, so the stored name can
    // be read back.
    ovx_int_change_key(axes->section, key.c_str(), ovx_int_filter_type_name(type));
    std::atomic_ref<bool>(axes->axes_changed_flag).store(true);
    return true;
}

OVX_EXTERN_C_END
