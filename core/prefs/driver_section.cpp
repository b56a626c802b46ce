#include "core/prefs/driver_section.h"

#include <strings.h>

#include "core/prefs/prefs.h"

namespace ovx::prefs {

int read_int_or(const char* section, const char* key, int fallback) {
    int v = 0;
    return ovx_int_get_key_int(section, key, &v) ? v : fallback;
}

bool read_word_or(const char* section, const char* key, const char* word, bool fallback) {
    owned_str value(ovx_int_get_key(section, key));
    if (!value)
        return fallback;
    return strcasecmp(value.get(), word) == 0;
}

} // namespace ovx::prefs
