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
    // A small, narrow triangle around the head centre, its two lower points 75 mm nearer the
    // camera than its top one. Near the pivot it hardly swings off the line of sight as the
    // head turns, and it keeps the three-point solver on its nearer-point branch and the blob
    // sort on its order: on the ideal images of yaw +-30, pitch and roll +-20 degrees, x and y
    // +-50 mm and z +-100 mm, from 0.45 to 1.5 m, the pose code answers the pose exactly
    // (tests/landmarks/virtual_cap_test.cpp). Larger caps, or caps on the face, lose poses of
    // that range at webcam distances.
    rm->type = CAP;
    set_point(rm->p0, 0, -15, 112);
    set_point(rm->p1, -6, -55, 37);
    set_point(rm->p2, 6, -55, 37);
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

OVX_API bool ovx_int_get_landmark_learning(void) {
    owned_str section = ovx::prefs::device_section();
    return !section || !ovx::prefs::read_word_or(section.get(), OVX_LANDMARK_LEARN_KEY, "No", false);
}

OVX_EXTERN_C_END
