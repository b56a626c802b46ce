#include "core/prefs/landmark_prefs.h"

#include <strings.h>

#include "common/utils/utils.h"
#include "core/prefs/driver_section.h"
#include "core/prefs/prefs.h"

namespace {

using ovx::prefs::owned_str;

void set_point(double (&p)[3], double x, double y, double z) {
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_is_landmark_model(void) {
    owned_str model(ovx_int_get_key("Global", "Model"));
    if (!model)
        return false;
    owned_str type(ovx_int_get_key(model.get(), "Model-type"));
    return type && strcasecmp(type.get(), OVX_LANDMARK_MODEL_TYPE) == 0;
}

OVX_API void ovx_int_landmark_cap(reflector_model_type* rm) {
    if (rm == nullptr)
        return;
    // A tall triangle well in front of the head centre: its top point stays the highest blob
    // and its two lower points keep their left-right order through any pose a face tracker
    // can follow, so the blob sort never mixes them up, and every edge keeps a clear slope
    // towards the camera, away from the three-point solver's ambiguous case.
    rm->type = CAP;
    set_point(rm->p0, 0, 150, -40);
    set_point(rm->p1, -70, -60, -100);
    set_point(rm->p2, 70, -60, -100);
    // The head centre: about where the neck turns the head, behind the eyes and below them.
    set_point(rm->hc, 0, -30, 90);
}

OVX_API char* ovx_int_get_landmark_model(void) {
    owned_str section = ovx::prefs::device_section();
    if (section) {
        owned_str file(ovx_int_get_key(section.get(), OVX_LANDMARK_MODEL_KEY));
        if (file && file.get()[0] != '\0')
            return file.release();
    }
    return ovx_int_my_strdup(OVX_LANDMARK_DEFAULT_MODEL);
}

OVX_EXTERN_C_END
