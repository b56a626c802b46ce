/*
 * Packs the four LED switches of the run and the pause setting into four-bit masks, first switch
 * lowest, and joins both into one word: run 1 and pause 8 give 0x18.
 */
#include "drivers/wii/wii_indication.h"

#include "core/prefs/wii_driver_prefs.h"

namespace ovx_wii {

namespace {

uint8_t to_bits(bool d1, bool d2, bool d3, bool d4) {
    return static_cast<uint8_t>((d1 ? 1 : 0) | (d2 ? 2 : 0) | (d3 ? 4 : 0) | (d4 ? 8 : 0));
}

} // namespace

uint8_t run_leds() {
    bool d[4] = {};
    ovx_int_get_run_indication(&d[0], &d[1], &d[2], &d[3]);
    return to_bits(d[0], d[1], d[2], d[3]);
}

uint8_t pause_leds() {
    bool d[4] = {};
    ovx_int_get_pause_indication(&d[0], &d[1], &d[2], &d[3]);
    return to_bits(d[0], d[1], d[2], d[3]);
}

int indication_word() { return (run_leds() << 4) | pause_leds(); }

} // namespace ovx_wii
