/*
 * Turns the Field-of-view key of the device section into an angle, and an angle into a focal
 * length. Getter and setter share in_range, so a number outside the limits is moved to the nearer
 * one both on reading and before writing. Both drop non-finite numbers beforehand, because NaN
 * would pass through the clamp unchanged.
 */
#include "core/prefs/field_of_view.h"

#include <algorithm>
#include <cmath>

#include "common/utils/utils.h"
#include "core/prefs/driver_section.h"
#include "core/prefs/prefs.h"

namespace {

float in_range(float degrees) {
    const float kept = std::clamp(degrees, OVX_FIELD_OF_VIEW_MIN, OVX_FIELD_OF_VIEW_MAX);
    if (kept != degrees) {
        ovx_int_log_message("Field-of-view %g is outside %g..%g degrees, using %g!\n",
                            static_cast<double>(degrees), static_cast<double>(OVX_FIELD_OF_VIEW_MIN),
                            static_cast<double>(OVX_FIELD_OF_VIEW_MAX), static_cast<double>(kept));
    }
    return kept;
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_has_field_of_view(void) {
    ovx::prefs::owned_str section = ovx::prefs::device_section();
    if (!section)
        return false;
    ovx::prefs::owned_str value(ovx_int_get_key(section.get(), OVX_FIELD_OF_VIEW_KEY));
    return value != nullptr;
}

OVX_API float ovx_int_get_field_of_view(float fallback) {
    ovx::prefs::owned_str section = ovx::prefs::device_section();
    if (!section)
        return fallback;
    // Fetched as text first, so that a missing key gives the fallback silently while an unreadable
    // one is logged with what the user wrote.
    ovx::prefs::owned_str text(ovx_int_get_key(section.get(), OVX_FIELD_OF_VIEW_KEY));
    if (!text)
        return fallback;
    float degrees = 0.0f;
    if (!ovx_int_get_key_flt(section.get(), OVX_FIELD_OF_VIEW_KEY, &degrees) ||
        !std::isfinite(degrees)) {
        ovx_int_log_message("Field-of-view '%s' in [%s] is not a number of degrees, using %g!\n",
                            text.get(), section.get(), static_cast<double>(fallback));
        return fallback;
    }
    return in_range(degrees);
}

OVX_API float ovx_int_wc_get_field_of_view(void) {
    return ovx_int_get_field_of_view(OVX_WEBCAM_FIELD_OF_VIEW);
}

OVX_API bool ovx_int_set_field_of_view(float degrees) {
    if (!std::isfinite(degrees))
        return false;
    ovx::prefs::owned_str section = ovx::prefs::device_section();
    return section && ovx_int_change_key_flt(section.get(), OVX_FIELD_OF_VIEW_KEY, in_range(degrees));
}

OVX_API double ovx_int_focal_length(double fov_deg, double width) {
    // Written as negated comparisons so that NaN also gives 0.
    if (!(fov_deg > 0.0) || !(fov_deg < 180.0) || !(width > 0.0))
        return 0.0;
    constexpr double deg_to_rad = 3.14159265358979323846 / 180.0;
    // At 90 degrees and 640 units this is 320 / tan(45 degrees) = 320.
    return width / 2.0 / std::tan(fov_deg * deg_to_rad / 2.0);
}

OVX_EXTERN_C_END
