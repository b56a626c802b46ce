// The relay's messages go to standard output, one per line, flushed at once so that a watching
// process sees them in order.
#pragma once

#include <cstdio>

namespace mote_relay {

inline void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

} // namespace mote_relay
