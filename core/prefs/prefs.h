/* The preferences store: the sections of <HOME>/.config/ovix/ovix1.conf in memory. Every
 * string passed in is copied; every string returned is new and released with free(). */
#ifndef OVIX_CORE_PREFS_PREFS_H
#define OVIX_CORE_PREFS_PREFS_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_read_prefs(const char* file, bool force_read);
OVX_API void ovx_int_free_prefs(void);
OVX_API char* ovx_int_get_key(const char* section_name, const char* key_name);
OVX_API bool ovx_int_get_key_int(const char* section_name, const char* key_name, int* val);
OVX_API bool ovx_int_get_key_flt(const char* section_name, const char* key_name, float* val);
OVX_API bool ovx_int_change_key(const char* section_name, const char* key_name,
                                const char* new_value);
OVX_API bool ovx_int_change_key_int(const char* section_name, const char* key_name, int new_value);
OVX_API bool ovx_int_change_key_flt(const char* section_name, const char* key_name,
                                    float new_value);
OVX_API char* ovx_int_find_section(const char* key, const char* value);
OVX_API char* ovx_int_add_unique_section(const char* name);

OVX_EXTERN_C_END

#endif
