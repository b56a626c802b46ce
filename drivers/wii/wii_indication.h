// The LED patterns of the Wii settings as bit masks: bit k lights LED k+1.
#pragma once

#include <cstdint>

namespace ovx_wii {

uint8_t run_leds();
uint8_t pause_leds();
// The word of the shared record: run LEDs in bits 4 to 7, pause LEDs in bits 0 to 3.
int indication_word();

} // namespace ovx_wii
