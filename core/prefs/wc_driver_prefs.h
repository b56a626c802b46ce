/* Settings of the webcam drivers (infrared-point and face-tracking builds), kept in the device
 * section named by Global "Input". ovx_int_wc_init_prefs reads them all; getters have no side
 * effects and return strings borrowed from this module (valid until ovx_int_wc_close_prefs);
 * setters apply their limits, keep the value and write it, answering whether the write worked
 * (the value is kept even when it did not). */
#ifndef OVIX_CORE_PREFS_WC_DRIVER_PREFS_H
#define OVIX_CORE_PREFS_WC_DRIVER_PREFS_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_wc_init_prefs(void);
OVX_API void ovx_int_wc_close_prefs(void);

OVX_API int ovx_int_wc_get_max_blob(void);
OVX_API bool ovx_int_wc_set_max_blob(int pix);      /* negative becomes 0 */
OVX_API int ovx_int_wc_get_min_blob(void);
OVX_API bool ovx_int_wc_set_min_blob(int pix);      /* negative becomes 0 */
OVX_API int ovx_int_wc_get_threshold(void);
OVX_API bool ovx_int_wc_set_threshold(int val);     /* clamped to 30..253 */
OVX_API const char* ovx_int_wc_get_id(void);
OVX_API const char* ovx_int_wc_get_pixfmt(void);
OVX_API bool ovx_int_wc_set_pixfmt(const char* fmt); /* fmt must not be null */
OVX_API bool ovx_int_wc_get_resolution(int* x, int* y); /* false when either is negative */
OVX_API bool ovx_int_wc_set_resolution(int x, int y);
OVX_API bool ovx_int_wc_get_fps(int* num, int* den);    /* false when either is negative */
OVX_API bool ovx_int_wc_set_fps(int num, int den);
OVX_API bool ovx_int_wc_get_flip(void);
OVX_API bool ovx_int_wc_set_flip(bool flip);
OVX_API const char* ovx_int_wc_get_cascade(void);
OVX_API bool ovx_int_wc_set_cascade(const char* cascade); /* null clears it */
OVX_API float ovx_int_wc_get_eff(void);
OVX_API bool ovx_int_wc_set_eff(float eff);
OVX_API int ovx_int_wc_get_optim_level(void);
OVX_API bool ovx_int_wc_set_optim_level(int level);

OVX_EXTERN_C_END

#endif
