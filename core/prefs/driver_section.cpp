/*
 * Links the camera drivers' numeric settings to the preference store. read fills the atomics from
 * a section, with a default for a key that is absent or unreadable; a setter bounds its value and
 * passes it to store_int, which updates the running copy first and the device section second.
 */
#include "core/prefs/driver_section.h"

#include <strings.h>

#include <algorithm>

#include "core/prefs/prefs.h"

namespace ovx::prefs {

int read_int_or(const char* section, const char* key, int fallback) {
    int v = 0;
    return ovx_int_get_checked_key_int(section, key, &v) ? v : fallback;
}

bool read_word_or(const char* section, const char* key, const char* word, bool fallback) {
    owned_str value(ovx_int_get_key(section, key));
    if (!value)
        return fallback;
    return strcasecmp(value.get(), word) == 0;
}

bool write_device_int(const char* key, int value) {
    owned_str section = device_section();
    // A null section is refused by the store, which logs it and answers false.
    return ovx_int_change_key_int(section.get(), key, value);
}

bool write_device_text(const char* key, const char* value) {
    owned_str section = device_section();
    return ovx_int_change_key(section.get(), key, value);
}

bool store_int(std::atomic<int>& var, int value, const char* key) {
    var = value;
    return write_device_int(key, value);
}

void BlobSettings::read(const char* section) {
    max_blob_ = read_int_or(section, "Max-blob", 1024);
    min_blob_ = read_int_or(section, "Min-blob", 4);
    threshold_ = read_int_or(section, "Threshold", 140);
}

bool BlobSettings::set_max_blob(int pix) {
    return store_int(max_blob_, std::max(pix, 0), "Max-blob");
}

bool BlobSettings::set_min_blob(int pix) {
    return store_int(min_blob_, std::max(pix, 0), "Min-blob");
}

bool BlobSettings::set_threshold(int value) {
    // Kept within 30..253: 20 is stored as 30, 300 as 253.
    return store_int(threshold_, std::clamp(value, 30, 253), "Threshold");
}

} // namespace ovx::prefs
