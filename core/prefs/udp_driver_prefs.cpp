/*
 * Turns the device section's texts into the UDP input's type check, port and bind address, keeping
 * nothing between calls. Without a device section the type check answers false and the other two
 * fall back to their defaults.
 */
#include "core/prefs/udp_driver_prefs.h"

#include <strings.h>

#include <cstdio>

#include "core/prefs/driver_section.h"
#include "core/prefs/prefs.h"

using ovx::prefs::owned_str;

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_is_udp_input(void) {
    owned_str section = ovx::prefs::device_section();
    return section && ovx::prefs::read_word_or(section.get(), "Capture-device", OVX_UDP_DEVICE_TYPE, false);
}

OVX_API int ovx_int_udp_get_port(void) {
    owned_str section = ovx::prefs::device_section();
    return section ? ovx::prefs::read_int_or(section.get(), OVX_UDP_PORT_KEY, OVX_UDP_DEFAULT_PORT)
                   : OVX_UDP_DEFAULT_PORT;
}

OVX_API void ovx_int_udp_get_listen_address(char* out, size_t size) {
    if (out == nullptr || size == 0)
        return;
    owned_str section = ovx::prefs::device_section();
    owned_str value(section ? ovx_int_get_key(section.get(), OVX_UDP_ADDRESS_KEY) : nullptr);
    // An empty value counts as missing. The text may point into value, which must live until
    // snprintf has copied it.
    const char* text = value && value.get()[0] != '\0' ? value.get() : OVX_UDP_DEFAULT_ADDRESS;
    std::snprintf(out, size, "%s", text);
}

OVX_EXTERN_C_END
