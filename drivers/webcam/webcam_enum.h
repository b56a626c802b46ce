/* Camera and format enumeration of the webcam driver libraries (libwc, libft), for a
 * configuration tool that offers the user a camera and a capture mode.
 *
 * The camera list holds the card names (leading blanks and tabs removed) of the V4L2 capture
 * devices that support streaming; a webcam's "Capture-device-id" setting is such a name or a
 * prefix of one. Everything returned belongs to the caller: the list is freed entry by entry
 * and then as a whole with free(), a webcam_formats with ovx_int_enum_webcam_formats_cleanup. */
#ifndef OVIX_DRIVERS_WEBCAM_WEBCAM_ENUM_H
#define OVIX_DRIVERS_WEBCAM_WEBCAM_ENUM_H

#include <stdint.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

/* One capture mode. fps_num / fps_den is the frame interval as the device reports it (seconds
 * per frame: 1 and 30 for thirty frames a second); a size whose intervals cannot be listed gets
 * the single record 30 and 1. */
typedef struct {
    int i;           /* index of the pixel format, the same as in fmt_strings */
    uint32_t fourcc; /* V4L2 pixel format code */
    int w;
    int h;
    int fps_num;
    int fps_den;
} webcam_format;

typedef struct {
    char** fmt_strings;     /* description of each pixel format, in the device's order; null-ended */
    webcam_format* formats; /* every capture mode, in the order found */
    int entries;            /* number of records in formats */
    uint32_t* fourccs;      /* code of each pixel format, in the order of fmt_strings, also of
                               formats whose sizes cannot be listed (they have no record) */
} webcam_formats;

/* Stores a new null-ended array of card names in *ids; answers their number, -1 when the device
 * directory cannot be read or one of its video device files cannot be opened. */
OVX_API int ovx_int_enum_webcams(char*** ids);
/* Fills all_formats for the camera found by id (a card name or a prefix of one, ignoring case);
 * answers the number of records, -1 (all_formats untouched) when no camera matches. */
OVX_API int ovx_int_enum_webcam_formats(const char* id, webcam_formats* all_formats);
/* Frees what the enumeration allocated and nulls the arrays; entries is left as it was. */
OVX_API int ovx_int_enum_webcam_formats_cleanup(webcam_formats* all_formats);

OVX_EXTERN_C_END

#endif
