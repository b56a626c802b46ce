/* Per-axis response settings of a profile: on/off, inversion, dead zone, curvatures,
 * sensitivity, limits and smoothing (the filters: axis_filter.h). A set of six axes is loaded from a profile section of the
 * preferences; every change is written back to that section at once and raises a change flag.
 *
 * All settings of every record are guarded by one process-wide lock, so a configuration tool
 * may change them while poses are processed on another thread. */
#ifndef OVIX_CORE_AXES_AXIS_H
#define OVIX_CORE_AXES_AXIS_H

#include <stdbool.h>

#include "common/export.h"
#include "core/axes/spline.h"

OVX_EXTERN_C_BEGIN

typedef enum { PITCH = 0, ROLL = 1, YAW = 2, TX = 3, TY = 4, TZ = 5, MISC = 6 } axis_t;

typedef enum {
    AXIS_ENABLED = 0,
    AXIS_DEADZONE = 1,
    AXIS_LCURV = 2,
    AXIS_RCURV = 3,
    AXIS_MULT = 4,
    AXIS_LLIMIT = 5,
    AXIS_RLIMIT = 6,
    AXIS_FILTER = 7,
    AXIS_INVERTED = 8,
    AXIS_FULL = 9,
    MISC_LEGR = 10,
    MISC_ALTER = 11,
    MISC_ALIGN = 12,
    AXIS_MIN_CUTOFF = 13,        /* One-euro: cutoff at rest, Hz */
    AXIS_BETA = 14,              /* One-euro: cutoff added per unit of speed */
    AXIS_DERIVATIVE_CUTOFF = 15, /* One-euro: cutoff of the speed estimate, Hz */
    AXIS_DEFAULT = 1024
} axis_param_t;

/* The settings of a profile entry, in the order they are read. */
typedef enum {
    SENTRY1 = 0,
    DEADZONE = 1,
    INVERTED = 2,
    LCURV = 3,
    RCURV = 4,
    SENSITIVITY = 5,
    LMULT = 6,
    RMULT = 7,
    LIMITS = 8,
    LLIMIT = 9,
    RLIMIT = 10,
    FILTER = 11,
    ENABLED = 12,
    SENTRY_2 = 13,
    FILTER_TYPE = 14,
    MIN_CUTOFF = 15,
    BETA = 16,
    DERIVATIVE_CUTOFF = 17
} axis_fields;

/* The smoothing filter of an axis (axis_filter.h). */
typedef enum { OVX_FILTER_CLASSIC = 0, OVX_FILTER_ONE_EURO = 1 } ovx_filter_type;

typedef struct {
    bool enabled;
    bool inverted;
    splines_def curve_defs;
    splines curves;
    bool valid; /* curves match curve_defs; cleared whenever a setting is read or changed */
    float factor;
    float l_limit;
    float r_limit;
    float filter_factor;
    ovx_filter_type filter_type;
    float min_cutoff;
    float beta;
    float derivative_cutoff;
    char* prefix; /* owned */
} axis_def;

typedef struct {
    axis_def pitch_axis;
    axis_def yaw_axis;
    axis_def roll_axis;
    axis_def tx_axis;
    axis_def ty_axis;
    axis_def tz_axis;
    float auto_centre_rate; /* degrees per second the centre follows a still head; 0: off */
    bool initialized;       /* all six axes were loaded from the profile */
    bool axes_changed_flag; /* a setting changed since the flag was last cleared */
    char* section;          /* owned: the profile's section in the preferences */
} ovx_axes;

typedef ovx_axes* ovx_axes_t;

/* A record that is not initialised (its profile section could not be created) is never taken
 * for a loaded profile: the responses and filters answer 0, the getters the built-in values an
 * axis has before a profile is read, and every setter answers false without writing. */
OVX_API void ovx_int_init_axes(ovx_axes_t* axes, const char* profile);
OVX_API void ovx_int_close_axes(ovx_axes_t* axes);
OVX_API void ovx_int_axes_from_default(ovx_axes_t* axes);
OVX_API bool ovx_int_axes_changed(ovx_axes_t axes, bool reset_flag);

OVX_API bool ovx_int_get_axis_bool_param(ovx_axes_t axes, axis_t id, axis_param_t param);
OVX_API bool ovx_int_set_axis_bool_param(ovx_axes_t axes, axis_t id, axis_param_t param, bool val);
OVX_API float ovx_int_get_axis_param(ovx_axes_t axes, axis_t id, axis_param_t param);
OVX_API bool ovx_int_set_axis_param(ovx_axes_t axes, axis_t id, axis_param_t param, float val);
OVX_API bool ovx_int_is_symetrical(ovx_axes_t axes, axis_t id);

/* The profile's Auto-centre-rate (degrees per second, 0 when off or not loaded). */
OVX_API float ovx_int_get_auto_centre_rate(ovx_axes_t axes);

OVX_API float ovx_int_val_on_axis(ovx_axes_t axes, axis_t id, float x);
/* The axis's Classic filter on x, whatever filter type its profile names (y_minus_1: the last
 * output). Hosts filter with ovx_int_filter_axis_at (axis_filter.h), which follows the type. */
OVX_API float ovx_int_filter_axis(ovx_axes_t axes, axis_t id, float x, float* y_minus_1);

OVX_API const char* ovx_int_axis_get_desc(axis_t id);
OVX_API const char* ovx_int_axis_param_get_desc(axis_param_t id);

OVX_EXTERN_C_END

#endif
