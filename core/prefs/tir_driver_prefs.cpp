#include "core/prefs/tir_driver_prefs.h"

#include <algorithm>
#include <atomic>

#include "core/prefs/driver_section.h"
#include "core/prefs/prefs.h"

namespace {

using ovx::prefs::device_section;
using ovx::prefs::owned_str;

// Read by the capture thread, set from any thread: atomics keep a concurrent setter harmless.
std::atomic<int> max_blob{0};
std::atomic<int> min_blob{0};
std::atomic<int> status_bright{0};
std::atomic<int> ir_bright{0};
std::atomic<int> threshold{0};
std::atomic<bool> status{false};
std::atomic<bool> grayscale{false};

bool write_int(const char* key, int value) {
    owned_str section = device_section();
    return ovx_int_change_key_int(section.get(), key, value);
}

bool write_text(const char* key, const char* value) {
    owned_str section = device_section();
    return ovx_int_change_key(section.get(), key, value);
}

} // namespace

extern "C" {

bool ovx_int_tir_init_prefs(void) {
    owned_str section = device_section();
    if (!section)
        return false;
    const char* s = section.get();
    max_blob = ovx::prefs::read_int_or(s, "Max-blob", 1024);
    min_blob = ovx::prefs::read_int_or(s, "Min-blob", 4);
    status_bright = ovx::prefs::read_int_or(s, "Status-led-brightness", 0);
    ir_bright = ovx::prefs::read_int_or(s, "Ir-led-brightness", 7);
    threshold = ovx::prefs::read_int_or(s, "Threshold", 140);
    status = ovx::prefs::read_word_or(s, "Status-signals", "On", true);
    grayscale = ovx::prefs::read_word_or(s, "Grayscale", "Yes", false);
    return true;
}

int ovx_int_tir_get_max_blob(void) { return max_blob; }
bool ovx_int_tir_set_max_blob(int pix) {
    max_blob = std::max(pix, 0);
    return write_int("Max-blob", max_blob);
}

int ovx_int_tir_get_min_blob(void) { return min_blob; }
bool ovx_int_tir_set_min_blob(int pix) {
    min_blob = std::max(pix, 0);
    return write_int("Min-blob", min_blob);
}

int ovx_int_tir_get_status_brightness(void) { return status_bright; }
bool ovx_int_tir_set_status_brightness(int brightness) {
    status_bright = std::clamp(brightness, 0, 3);
    return write_int("Status-led-brightness", status_bright);
}

int ovx_int_tir_get_ir_brightness(void) { return ir_bright; }
bool ovx_int_tir_set_ir_brightness(int brightness) {
    ir_bright = std::clamp(brightness, 5, 7);
    return write_int("Ir-led-brightness", ir_bright);
}

int ovx_int_tir_get_threshold(void) { return threshold; }
bool ovx_int_tir_set_threshold(int val) {
    threshold = std::clamp(val, 30, 253);
    return write_int("Threshold", threshold);
}

bool ovx_int_tir_get_status_indication(void) { return status; }
bool ovx_int_tir_set_status_indication(bool new_status) {
    status = new_status;
    return write_text("Status-signals", new_status ? "On" : "Off");
}

bool ovx_int_tir_get_use_grayscale(void) { return grayscale; }
bool ovx_int_tir_set_use_grayscale(bool new_grayscale) {
    grayscale = new_grayscale;
    return write_text("Grayscale", new_grayscale ? "Yes" : "No");
}

} // extern "C"
