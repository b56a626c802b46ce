/* Typed answers from the global part of the configuration: device, head model, camera
 * orientation, computation switches and the model-change flag. */
#ifndef OVIX_CORE_PREFS_PREF_GLOBAL_H
#define OVIX_CORE_PREFS_PREF_GLOBAL_H

#include <stdbool.h>

#include "common/export.h"
#include "core/capture/cal.h"

OVX_EXTERN_C_BEGIN

typedef enum { CAP = 0, CLIP = 1, SINGLE = 2, FACE = 3 } reflector_model_enum;

/* CAP and CLIP models fill all the points; SINGLE and FACE carry only the type. */
typedef struct {
    double p0[3];
    double p1[3];
    double p2[3];
    double hc[3]; /* head centre */
    reflector_model_enum type;
} reflector_model_type;

/* The caller frees the returned string. */
OVX_API char* ovx_int_get_device_section(void);
/* False when the section, a known type or the id is missing; ccb may be partly filled by then. */
OVX_API bool ovx_int_get_device(camera_control_block* ccb);
OVX_API int ovx_int_get_orientation(void);
OVX_API bool ovx_int_do_tr_align(void);
OVX_API bool ovx_int_use_oldrot(void);
OVX_API bool ovx_int_use_alter(void);
OVX_API void ovx_int_set_tr_align(bool state);
OVX_API void ovx_int_set_use_oldrot(bool state);
OVX_API void ovx_int_set_use_alter(bool state);
OVX_API bool ovx_int_is_model_active(void);
/* False when the model is missing, unknown or lacks a dimension. */
OVX_API bool ovx_int_get_model_setup(reflector_model_type* rm);
OVX_API bool ovx_int_get_coord(char* coord_id, float* f);
/* Pass true to consume the change, false to peek at it. */
OVX_API bool ovx_int_model_changed(bool reset);
/* Raises the flag that ovx_int_model_changed reports. */
OVX_API void ovx_int_announce_model_change(void);
OVX_API void ovx_int_close_prefs(void);

OVX_EXTERN_C_END

#endif
