/* The channel between the Mote relay (the server) and the relay-fed Wii driver: the shared file
 * ".ovix_wii" and the relay's instance lock ".ovix_wii.lock", both in the configuration
 * directory. One mapping per process; it stays until the process ends (or the channel is opened
 * again), and the shared file is never removed. */
#ifndef OVIX_CORE_WII_WII_COM_H
#define OVIX_CORE_WII_WII_COM_H

#include <stdbool.h>

#include "common/export.h"
#include "common/ipc/ipc_utils.h"
#include "core/wii/com_proc.h"

OVX_EXTERN_C_BEGIN

/* The relay passes true and takes the instance lock for the life of the process; the driver
 * passes false. On success *mmm_p points to the process's mapping. */
OVX_API bool ovx_int_initWiiCom(bool isServer, mmap_s** mmm_p);
/* Why the last ovx_int_initWiiCom of this process failed, in words for the user; empty after
 * a success. Valid until the next opening. */
OVX_API const char* ovx_int_wiiComFailure(void);
/* The driver's close sends STOP; a relay's close leaves the driver's last command in place, so
 * a relay started next takes it up. The mapping stays. */
OVX_API void ovx_int_closeWiiCom(void);
OVX_API void ovx_int_pauseWii(void);
OVX_API void ovx_int_resumeWii(void);

OVX_EXTERN_C_END

#endif
