#include "core/prefs/wii_driver_prefs.h"

#include <array>
#include <atomic>

#include "core/prefs/driver_section.h"
#include "core/prefs/prefs.h"
#include "core/prefs/prefs_check.h"

namespace {

using ovx::prefs::device_section;
using ovx::prefs::owned_str;

// A pattern "d1d2d3d4" is held as a bit mask (bit k for LED k+1), so a setter on another
// thread and the driver's reads never see half a pattern.
std::atomic<unsigned> run_indication{0};
std::atomic<unsigned> pause_indication{0};

// Only the first four characters count; a shorter text leaves the rest dark.
unsigned pattern_from_text(const char* text) {
    unsigned mask = 0;
    for (unsigned k = 0; k < 4 && text[k] != '\0'; ++k)
        if (text[k] == '1')
            mask |= 1u << k;
    return mask;
}

void read_pattern(const char* section, const char* key, std::atomic<unsigned>& var) {
    owned_str value(ovx_int_get_key(section, key));
    if (value)
        var = pattern_from_text(value.get());
}

bool get_pattern(const std::atomic<unsigned>& var, bool* d1, bool* d2, bool* d3, bool* d4) {
    OVX_PREFS_REQUIRE("wii_driver_prefs", d1 && d2 && d3 && d4);
    const unsigned mask = var;
    *d1 = (mask & 1u) != 0;
    *d2 = (mask & 2u) != 0;
    *d3 = (mask & 4u) != 0;
    *d4 = (mask & 8u) != 0;
    return true;
}

bool set_pattern(std::atomic<unsigned>& var, const char* key, bool d1, bool d2, bool d3,
                 bool d4) {
    const std::array<char, 5> text{d1 ? '1' : '0', d2 ? '1' : '0', d3 ? '1' : '0',
                                   d4 ? '1' : '0', '\0'};
    var = pattern_from_text(text.data());
    return ovx::prefs::write_device_text(key, text.data());
}

} // namespace

extern "C" {

bool ovx_int_wii_init_prefs(void) {
    owned_str section = device_section();
    if (!section)
        return false;
    read_pattern(section.get(), "Running-indication", run_indication);
    read_pattern(section.get(), "Paused-indication", pause_indication);
    return true;
}

bool ovx_int_get_run_indication(bool* d1, bool* d2, bool* d3, bool* d4) {
    return get_pattern(run_indication, d1, d2, d3, d4);
}

bool ovx_int_set_run_indication(bool d1, bool d2, bool d3, bool d4) {
    return set_pattern(run_indication, "Running-indication", d1, d2, d3, d4);
}

bool ovx_int_get_pause_indication(bool* d1, bool* d2, bool* d3, bool* d4) {
    return get_pattern(pause_indication, d1, d2, d3, d4);
}

bool ovx_int_set_pause_indication(bool d1, bool d2, bool d3, bool d4) {
    return set_pattern(pause_indication, "Paused-indication", d1, d2, d3, d4);
}

} // extern "C"
