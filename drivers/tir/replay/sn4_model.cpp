// The simulated SmartNav4: a TIR4 with the SmartNav4's configuration reply and the short
// status-type reply it sends after the 0x1F command. Replies come on 0x84, frames on 0x86.
#include "drivers/tir/replay/device_model.h"

namespace ovx::replay {

smartnav4::smartnav4(const char* data_file) : tir4(data_file, 0x84, 0x86) {}
smartnav4::~smartnav4() = default;

void smartnav4::get_config() {
    reply({0x15, 0x40, 0x02, 0x01, 0x02, 0xFF, 0xFF, 0x08, 0x04, 0x00, 0x64, 0x02, 0x80, 0x01, 0xE0, 0x8C, 0x00, 0x00,
           0x00, 0x00, 0x02});
}

void smartnav4::do_whatever() { reply({0x06, 0x20, 0x02, 0x20, 0x00, 0x00}); }

} // namespace ovx::replay
