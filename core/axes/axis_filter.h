/* The per-axis smoothing filters and their memories.
 *
 * "Classic" is the original non-linear filter: each output moves towards the input by
 * d * |d| / (|d| + f), f following from the axis's limits and smoothing factor. It counts
 * frames, not time, so how much it smooths depends on the camera's frame rate.
 *
 * "One-euro" is a low-pass filter whose cutoff rises with the speed of the input (Casiez,
 * Roussel and Vogel, CHI 2012). It is timed by the frames' own timestamps, so an irregular
 * camera or a dropped frame changes nothing of how it smooths. */
#ifndef OVIX_CORE_AXES_AXIS_FILTER_H
#define OVIX_CORE_AXES_AXIS_FILTER_H

#include <stdbool.h>

#include "common/export.h"
#include "core/axes/axis.h"

OVX_EXTERN_C_BEGIN

/* The settings one filter step needs, copied out of a profile (or chosen by a meter). */
typedef struct {
    ovx_filter_type type;
    float classic_factor;    /* Classic: the strength f above, already scaled for the axis */
    float min_cutoff;        /* One-euro: cutoff at rest, Hz */
    float beta;              /* One-euro: cutoff added per unit of speed, Hz per (unit/s) */
    float derivative_cutoff; /* One-euro: cutoff of the speed estimate, Hz */
} ovx_axis_filter_settings;

/* What a filter remembers between frames. Zero it to start afresh. Both filters' memories are
 * kept, so a profile switched between them while tracking runs carries on from the last output. */
typedef struct {
    float classic_prev; /* the last output */
    bool started;       /* One-euro: a sample was taken */
    double euro_dx;     /* One-euro: the last speed estimate, units per second */
    double euro_t;      /* One-euro: the time of the last sample, seconds */
} ovx_axis_filter_memory;

/* One step of the filter settings describe on sample x taken at time t (seconds, any origin,
 * increasing). A non-finite x answers the last output. One-euro: the first sample passes
 * through; a sample no later than the previous one changes nothing and answers the last
 * output (a repeated timestamp carries no time to smooth over). */
OVX_API float ovx_int_filter_step(const ovx_axis_filter_settings* settings, float x, double t,
                                  ovx_axis_filter_memory* memory);

/* The filter settings of an axis of a loaded profile; false (and the built-in values) for an
 * unloaded record or a disabled axis. */
OVX_API bool ovx_int_axis_filter_settings(ovx_axes_t axes, axis_t id, ovx_axis_filter_settings* out);

/* The profile's filter of an axis on sample x at time t; 0 for a disabled axis or an unloaded
 * record, as ovx_int_filter_axis. */
OVX_API float ovx_int_filter_axis_at(ovx_axes_t axes, axis_t id, float x, double t,
                                     ovx_axis_filter_memory* memory);

/* The type's name as the profile holds it ("Classic", "One-euro"), and back (ignoring case);
 * false for an unknown name. */
OVX_API const char* ovx_int_filter_type_name(ovx_filter_type type);
OVX_API bool ovx_int_filter_type_from_name(const char* name, ovx_filter_type* type);

OVX_API ovx_filter_type ovx_int_get_axis_filter_type(ovx_axes_t axes, axis_t id);
/* Changes the type and writes "<Axis>-filter-type"; false on an unloaded record. */
OVX_API bool ovx_int_set_axis_filter_type(ovx_axes_t axes, axis_t id, ovx_filter_type type);

OVX_EXTERN_C_END

#endif
