/* The horizontal field of view of a camera, from the "Field-of-view" key (degrees across the
 * width of the image) of the device section named by Global "Input".
 *
 * The pose code works at a fixed focal depth; a camera's blob coordinates are brought to it with
 * the focal length the field of view gives (see ovx_int_focal_length). Webcams differ widely and
 * have no model to tell their lens by, so they default to OVX_WEBCAM_FIELD_OF_VIEW; TrackIR,
 * SmartNav and Wiimote drivers report their model's published figure, which the setting
 * overrides when present. */
#ifndef OVIX_CORE_PREFS_FIELD_OF_VIEW_H
#define OVIX_CORE_PREFS_FIELD_OF_VIEW_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

#define OVX_FIELD_OF_VIEW_KEY "Field-of-view"
#define OVX_FIELD_OF_VIEW_MIN 10.0f  /* degrees; narrower lenses are not used for head tracking */
#define OVX_FIELD_OF_VIEW_MAX 170.0f /* the pinhole model breaks down towards 180 */
#define OVX_WEBCAM_FIELD_OF_VIEW 60.0f

/* The device section's Field-of-view in degrees; fallback when the key is missing or not a
 * number (logged). A number outside OVX_FIELD_OF_VIEW_MIN..MAX is brought to the nearer bound
 * (logged). Reads the loaded preferences; any thread. */
OVX_API float ovx_int_get_field_of_view(float fallback);
/* Whether the device section holds a Field-of-view key at all. */
OVX_API bool ovx_int_has_field_of_view(void);
/* The webcam's field of view: the setting, else OVX_WEBCAM_FIELD_OF_VIEW. */
OVX_API float ovx_int_wc_get_field_of_view(void);
/* Writes the setting (brought into range first); false when the write failed. */
OVX_API bool ovx_int_set_field_of_view(float degrees);

/* Focal length in blob units of a lens that sees fov_deg degrees across a coordinate space
 * width units wide: (width / 2) / tan(fov / 2). 0 when either is not positive or the angle
 * is not below 180. */
OVX_API double ovx_int_focal_length(double fov_deg, double width);

OVX_EXTERN_C_END

#endif
