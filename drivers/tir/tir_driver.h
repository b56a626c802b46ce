/* The TrackIR driver module of libtir: the five functions the run loop calls (declared in
 * drivers/runloop/runloop.h) and the device probe used by the configuration tool. */
#ifndef OVIX_DRIVERS_TIR_TIR_DRIVER_H
#define OVIX_DRIVERS_TIR_TIR_DRIVER_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

/* The kind of camera found (dev_found, without NOT_PERMITTED), or 0 when the transport cannot
 * be used. Tells whether the user may open the camera and whether its firmware file is there. */
OVX_API int ovx_int_tir_found(bool* have_firmware, bool* have_permissions);

/* A preference-change notification: sets the bool that flag_ptr points to. */
void flag_pref_changed(void* flag_ptr);

OVX_EXTERN_C_END

#endif
