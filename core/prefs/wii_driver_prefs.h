/* LED patterns of the Wiimote drivers, kept in the device section named by Global "Input":
 * four characters "0" or "1", one per LED 1 to 4, shown while tracking runs and while it is
 * paused. The getters always succeed (answer true). */
#ifndef OVIX_CORE_PREFS_WII_DRIVER_PREFS_H
#define OVIX_CORE_PREFS_WII_DRIVER_PREFS_H

#include <stdbool.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_wii_init_prefs(void);
OVX_API bool ovx_int_get_run_indication(bool* d1, bool* d2, bool* d3, bool* d4);
OVX_API bool ovx_int_set_run_indication(bool d1, bool d2, bool d3, bool d4);
OVX_API bool ovx_int_get_pause_indication(bool* d1, bool* d2, bool* d3, bool* d4);
OVX_API bool ovx_int_set_pause_indication(bool d1, bool d2, bool d3, bool d4);

OVX_EXTERN_C_END

#endif
