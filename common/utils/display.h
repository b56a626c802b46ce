// Whether a graphical session is there for a Qt program: Qt aborts the process when no
// platform plugin can start, so the programs with a window look first, say why and end cleanly.
#pragma once

#include <cstdlib>

namespace ovx {

inline bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0')
            return true;
    }
    return false;
}

} // namespace ovx
