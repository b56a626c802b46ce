// Shared by the driver settings modules: the device section's name, looked up for every use
// and released on every path out.
#pragma once

#include <cstdlib>
#include <memory>

#include "core/prefs/pref_global.h"

namespace ovx::prefs {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

inline owned_str device_section() { return owned_str(ovx_int_get_device_section()); }

// An integer setting: the value when present and readable, else the fallback.
int read_int_or(const char* section, const char* key, int fallback);
// A yes/no style setting: true when the value equals word ignoring case; fallback when missing.
bool read_word_or(const char* section, const char* key, const char* word, bool fallback);

} // namespace ovx::prefs
