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
/* Sends STOP; the mapping stays. */
OVX_API void ovx_int_closeWiiCom(void);
OVX_API void ovx_int_pauseWii(void);
OVX_API void ovx_int_resumeWii(void);

OVX_EXTERN_C_END

#endif
