/*
 * Caches the driver's part of the device section in file-level variables, so a getter reads memory
 * and leaves the store alone. The init call has to succeed before the getters give configured
 * values; until then they give the initial ones below. A setter hands its value to the cache and
 * to the store under the same key that init reads. Blob sizes and threshold go through one
 * BlobSettings object, which init fills from the same section.
 */
#include "core/prefs/tir_driver_prefs.h"

#include <algorithm>
#include <atomic>

#include "core/prefs/driver_section.h"
#include "core/prefs/prefs.h"

namespace {

using ovx::prefs::device_section;
using ovx::prefs::owned_str;
using ovx::prefs::store_int;
using ovx::prefs::write_device_text;

// Read by the capture thread, set from any thread: atomics keep a concurrent setter harmless.
ovx::prefs::BlobSettings blobs;
std::atomic<int> status_bright{0};
std::atomic<int> ir_bright{0};
std::atomic<bool> status{false};
std::atomic<bool> grayscale{false};

} // namespace

extern "C" {

// Without a device section this answers false before touching a variable, so values from an
// earlier call stay.
bool ovx_int_tir_init_prefs(void) {
    owned_str section = device_section();
    if (!section)
        return false;
    const char* s = section.get();
    blobs.read(s);
    status_bright = ovx::prefs::read_int_or(s, "Status-led-brightness", 0);
    ir_bright = ovx::prefs::read_int_or(s, "Ir-led-brightness", 7);
    // The word given here has to match what the setter writes for true ("On" here, "Yes" for
    // Grayscale).
    status = ovx::prefs::read_word_or(s, "Status-signals", "On", true);
    grayscale = ovx::prefs::read_word_or(s, "Grayscale", "Yes", false);
    return true;
}

int ovx_int_tir_get_max_blob(void) { return blobs.max_blob(); }
bool ovx_int_tir_set_max_blob(int pix) { return blobs.set_max_blob(pix); }

int ovx_int_tir_get_min_blob(void) { return blobs.min_blob(); }
bool ovx_int_tir_set_min_blob(int pix) { return blobs.set_min_blob(pix); }

int ovx_int_tir_get_status_brightness(void) { return status_bright; }
bool ovx_int_tir_set_status_brightness(int brightness) {
    // Limited before storing, so cache and file agree: 5 becomes 3, -1 becomes 0.
    return store_int(status_bright, std::clamp(brightness, 0, 3), "Status-led-brightness");
}

int ovx_int_tir_get_ir_brightness(void) { return ir_bright; }
bool ovx_int_tir_set_ir_brightness(int brightness) {
    // The lower bound is 5, so asking for 0 gives 5.
    return store_int(ir_bright, std::clamp(brightness, 5, 7), "Ir-led-brightness");
}

int ovx_int_tir_get_threshold(void) { return blobs.threshold(); }
bool ovx_int_tir_set_threshold(int val) { return blobs.set_threshold(val); }

bool ovx_int_tir_get_status_indication(void) { return status; }
bool ovx_int_tir_set_status_indication(bool new_status) {
    status = new_status;
    return write_device_text("Status-signals", new_status ? "On" : "Off");
}

bool ovx_int_tir_get_use_grayscale(void) { return grayscale; }
bool ovx_int_tir_set_use_grayscale(bool new_grayscale) {
    grayscale = new_grayscale;
    return write_device_text("Grayscale", new_grayscale ? "Yes" : "No");
}

} // extern "C"
