/* Settings of the TrackIR and SmartNav driver, kept in the device section named by Global
 * "Input". ovx_int_tir_init_prefs reads them all; getters have no side effects; setters apply
 * their limits, keep the value and write it, answering whether the write worked (the value is
 * kept even when it did not). */
#ifndef OVIX_CORE_PREFS_TIR_DRIVER_PREFS_H
#define OVIX_CORE_PREFS_TIR_DRIVER_PREFS_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_tir_init_prefs(void);

OVX_API int ovx_int_tir_get_max_blob(void);
OVX_API bool ovx_int_tir_set_max_blob(int pix);            /* negative becomes 0 */
OVX_API int ovx_int_tir_get_min_blob(void);
OVX_API bool ovx_int_tir_set_min_blob(int pix);            /* negative becomes 0 */
OVX_API int ovx_int_tir_get_status_brightness(void);
OVX_API bool ovx_int_tir_set_status_brightness(int brightness); /* clamped to 0..3 */
OVX_API int ovx_int_tir_get_ir_brightness(void);
OVX_API bool ovx_int_tir_set_ir_brightness(int brightness);     /* clamped to 5..7 */
OVX_API int ovx_int_tir_get_threshold(void);
OVX_API bool ovx_int_tir_set_threshold(int val);           /* clamped to 30..253 */
OVX_API bool ovx_int_tir_get_status_indication(void);
OVX_API bool ovx_int_tir_set_status_indication(bool status);
OVX_API bool ovx_int_tir_get_use_grayscale(void);
OVX_API bool ovx_int_tir_set_use_grayscale(bool grayscale);

OVX_EXTERN_C_END

#endif
