/* Settings of the UDP input (Capture-device "Udp"), kept in the device section named by Global
 * "Input": the port poses arrive on and the address the socket is bound to. Read afresh on every
 * call; the driver, `ovix devices` and `ovix udp` all take them from here, so they never
 * disagree on which port the input listens on. */
#ifndef OVIX_CORE_PREFS_UDP_DRIVER_PREFS_H
#define OVIX_CORE_PREFS_UDP_DRIVER_PREFS_H

#include <stdbool.h>
#include <stddef.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

#define OVX_UDP_DEVICE_TYPE "Udp"
#define OVX_UDP_PORT_KEY "Port"
#define OVX_UDP_ADDRESS_KEY "Listen-address"
#define OVX_UDP_DEFAULT_PORT 4242
/* Only this machine's programs reach the input unless the user names another address. */
#define OVX_UDP_DEFAULT_ADDRESS "127.0.0.1"

/* Whether the configured device section's Capture-device is "Udp". */
OVX_API bool ovx_int_is_udp_input(void);
/* The device section's Port (clamped to 1..65535), OVX_UDP_DEFAULT_PORT when missing. */
OVX_API int ovx_int_udp_get_port(void);
/* The device section's Listen-address copied into out (always terminated, cut to size);
 * OVX_UDP_DEFAULT_ADDRESS when missing or empty. */
OVX_API void ovx_int_udp_get_listen_address(char* out, size_t size);

OVX_EXTERN_C_END

#endif
