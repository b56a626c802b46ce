/* Settings and geometry of the landmark face tracker (Model-type "Face-landmarks").
 *
 * The landmark tracker measures the head's full pose and hands it to the three-point pose code
 * as the images of a virtual cap fixed to the head: three points and a head centre that exist
 * only in this geometry. The pose code is set up with the same cap, so it recovers exactly the
 * pose the tracker measured, and everything after it (recentre, curves, filters, the shared
 * record and its readers) works as for a real cap. */
#ifndef OVIX_CORE_PREFS_LANDMARK_PREFS_H
#define OVIX_CORE_PREFS_LANDMARK_PREFS_H

#include <stdbool.h>

#include "common/export.h"
#include "core/prefs/pref_global.h"

OVX_EXTERN_C_BEGIN

#define OVX_LANDMARK_MODEL_TYPE "Face-landmarks"
#define OVX_LANDMARK_MODEL_KEY "Landmark-model"
/* Shipped by Debian's libdlib-data. */
#define OVX_LANDMARK_DEFAULT_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"
#define OVX_LANDMARK_PACKAGE "libdlib-data"
#define OVX_LANDMARK_LEARN_KEY "Learn-face"

/* Whether the model section named by Global "Model" has Model-type "Face-landmarks". */
OVX_API bool ovx_int_is_landmark_model(void);
/* The virtual cap in the head frame of the generic face (mm; x towards the face's right, which
 * the camera sees on the left of the image, y up, z away from the camera when the face looks
 * into it), type CAP. */
OVX_API void ovx_int_landmark_cap(reflector_model_type* rm);
/* The device section's "Landmark-model" (the landmark model file), or the Debian default when
 * it is missing or empty. A new string: the caller frees it. */
OVX_API char* ovx_int_get_landmark_model(void);
/* The device section's "Learn-face": whether the tracker learns the user's face from its first
 * still frames that look into the camera (yes unless it says No). */
OVX_API bool ovx_int_get_landmark_learning(void);

OVX_EXTERN_C_END

#endif
