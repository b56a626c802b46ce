/* The face detector of the face-tracking build (libft). */
#ifndef OVIX_DRIVERS_WEBCAM_FACE_DETECT_H
#define OVIX_DRIVERS_WEBCAM_FACE_DETECT_H

#include <stdbool.h>

#include "common/export.h"
#include "core/blobs/image.h"
#include "core/capture/cal.h"

OVX_EXTERN_C_BEGIN

/* Loads the cascade named by the "Cascade" setting (the Debian frontal-face cascade when it is
 * not set) and reads the "Optimization-level" and "Exp-filter-factor" settings; false, with a
 * message naming the file, when the cascade cannot be read. */
bool ovx_int_init_face_detect(void);
/* Finds the face in the grey image and leaves it in f->bloblist as one blob at the face centre
 * (pixels from the image centre) whose score is the face's area in pixels; no blob when there
 * is no face. */
int ovx_int_face_detect(image_t* img, frame_type* f);
void ovx_int_stop_face_detect(void);

OVX_EXTERN_C_END

#endif
