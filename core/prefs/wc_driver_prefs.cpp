/*
 * Keeps the webcam settings in memory in three forms: plain values in atomics, strings in owned
 * settings, and resolution and frame rate as pairs of atomics that share one set of parse, check
 * and print helpers. Init fills them from the device section; a setter changes the cached value
 * first and then writes the same key. Close drops the strings, so it belongs after the last use of
 * a pointer that a string getter returned.
 */
#include "core/prefs/wc_driver_prefs.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "common/utils/utils.h"
#include "core/prefs/driver_section.h"
#include "core/prefs/owned_setting.h"
#include "core/prefs/prefs.h"
#include "core/prefs/prefs_check.h"

namespace {

using ovx::prefs::device_section;
using ovx::prefs::owned_str;
using ovx::prefs::store_int;
using ovx::prefs::write_device_text;

// Read by the capture thread, set from any thread: atomics keep a concurrent setter harmless.
ovx::prefs::BlobSettings blobs;
// Both pairs start at 0, which get_pair accepts, so before init the getters answer true with
// zeros. A negative number is the mark for "unreadable".
std::atomic<int> res_x{0};
std::atomic<int> res_y{0};
std::atomic<int> fps_num{0};
std::atomic<int> fps_den{0};
std::atomic<bool> flip{false};
std::atomic<float> exp_filt{0.1f};
std::atomic<int> optim_level{0};
ovx::prefs::OwnedSetting camera_id;
ovx::prefs::OwnedSetting pix_fmt;
ovx::prefs::OwnedSetting cascade;

// Lets null through without calling the copy function, so that a null cascade can clear the
// setting.
char* copy_or_null(const char* s) { return s == nullptr ? nullptr : ovx_int_my_strdup(s); }

// The two text forms of the module; kept as literals so the formats are checked.
enum class PairForm { resolution, fps };

// Returns how many numbers were converted; only 2 means a complete pair. A blank in the format
// matches any amount of white space, even none, so "640x480" reads like "640 x 480".
int scan_pair(PairForm form, const char* text, int* x, int* y) {
    return form == PairForm::resolution ? std::sscanf(text, "%d x %d", x, y)
                                        : std::sscanf(text, "%d/%d", x, y);
}

int print_pair(PairForm form, char* buf, size_t size, int x, int y) {
    return form == PairForm::resolution ? std::snprintf(buf, size, "%d x %d", x, y)
                                        : std::snprintf(buf, size, "%d/%d", x, y);
}

// Three outcomes: a missing key leaves the pair alone, a good text replaces it, and a malformed
// text sets both halves to -1, which makes get_pair answer false.
void read_pair(const char* section, const char* key, PairForm form, std::atomic<int>& a,
               std::atomic<int>& b) {
    owned_str value(ovx_int_get_key(section, key));
    if (!value)
        return; // a missing key keeps what was there
    int x = -1;
    int y = -1;
    // A partial match has already written x: "30" read as a frame rate gives x = 30 and a count of
    // 1. Both are reset so that half a pair is not kept.
    if (scan_pair(form, value.get(), &x, &y) != 2) {
        x = -1;
        y = -1;
    }
    a = x;
    b = y;
}

bool get_pair(const std::atomic<int>& a, const std::atomic<int>& b, int* x, int* y) {
    OVX_PREFS_REQUIRE("wc_driver_prefs", x != nullptr && y != nullptr);
    const int va = a;
    const int vb = b;
    // Tested on local copies before anything is written, so the caller's variables stay untouched
    // on false. Zero passes the test.
    if (va < 0 || vb < 0)
        return false;
    *x = va;
    *y = vb;
    return true;
}

bool write_pair(const char* key, PairForm form, int a, int b) {
    // Ample room: two ints of at most 11 characters and a separator of 3 make 25, so the text is
    // not cut.
    std::array<char, 1024> buf{};
    if (print_pair(form, buf.data(), buf.size(), a, b) <= 0)
        return false;
    return write_device_text(key, buf.data());
}

} // namespace

extern "C" {

bool ovx_int_wc_init_prefs(void) {
    owned_str section = device_section();
    if (!section)
        return false;
    const char* s = section.get();
    blobs.read(s);
    // Replaced whether or not the key exists, unlike the pairs below, which keep their old numbers
    // when the key is missing.
    camera_id.replace(ovx_int_get_key(s, "Capture-device-id"));
    pix_fmt.replace(ovx_int_get_key(s, "Pixel-format"));
    read_pair(s, "Resolution", PairForm::resolution, res_x, res_y);
    read_pair(s, "Fps", PairForm::fps, fps_num, fps_den);
    flip = ovx::prefs::read_word_or(s, "Upside-down", "Yes", false);
    cascade.replace(ovx_int_get_key(s, "Cascade"));
    float eff = 0.1f;
    // eff counts only when the call reports success; otherwise the factor returns to 0.1, even if
    // an earlier init had read another.
    exp_filt = ovx_int_get_checked_key_flt(s, "Exp-filter-factor", &eff) ? eff : 0.1f;
    optim_level = ovx::prefs::read_int_or(s, "Optimization-level", 0);
    return true;
}

// Only the strings are released; numbers and flags keep their last values.
void ovx_int_wc_close_prefs(void) {
    camera_id.release();
    pix_fmt.release();
    cascade.release();
}

int ovx_int_wc_get_max_blob(void) { return blobs.max_blob(); }
bool ovx_int_wc_set_max_blob(int pix) { return blobs.set_max_blob(pix); }

int ovx_int_wc_get_min_blob(void) { return blobs.min_blob(); }
bool ovx_int_wc_set_min_blob(int pix) { return blobs.set_min_blob(pix); }

int ovx_int_wc_get_threshold(void) { return blobs.threshold(); }
bool ovx_int_wc_set_threshold(int val) { return blobs.set_threshold(val); }

const char* ovx_int_wc_get_id(void) { return camera_id.get(); }

const char* ovx_int_wc_get_pixfmt(void) { return pix_fmt.get(); }
bool ovx_int_wc_set_pixfmt(const char* fmt) {
    OVX_PREFS_REQUIRE("wc_driver_prefs", fmt != nullptr);
    // Stores a copy, so the caller keeps ownership of fmt.
    pix_fmt.replace(ovx_int_my_strdup(fmt));
    return write_device_text("Pixel-format", fmt);
}

bool ovx_int_wc_get_resolution(int* x, int* y) { return get_pair(res_x, res_y, x, y); }
bool ovx_int_wc_set_resolution(int x, int y) {
    // No limits apply here: a negative width or height is stored and written, and the getter then
    // answers false.
    res_x = x;
    res_y = y;
    return write_pair("Resolution", PairForm::resolution, x, y);
}

bool ovx_int_wc_get_fps(int* num, int* den) { return get_pair(fps_num, fps_den, num, den); }
bool ovx_int_wc_set_fps(int num, int den) {
    fps_num = num;
    fps_den = den;
    return write_pair("Fps", PairForm::fps, num, den);
}

bool ovx_int_wc_get_flip(void) { return flip; }
bool ovx_int_wc_set_flip(bool new_flip) {
    flip = new_flip;
    return write_device_text("Upside-down", new_flip ? "Yes" : "No");
}

const char* ovx_int_wc_get_cascade(void) { return cascade.get(); }
bool ovx_int_wc_set_cascade(const char* new_cascade) {
    cascade.replace(copy_or_null(new_cascade));
    return write_device_text("Cascade", new_cascade);
}

float ovx_int_wc_get_eff(void) { return exp_filt; }
bool ovx_int_wc_set_eff(float eff) {
    exp_filt = eff;
    // Written in the locale-independent, exactly re-readable form of the store: "%g" would
    // drop digits and write a decimal comma under some locales.
    owned_str section = device_section();
    return ovx_int_change_key_flt(section.get(), "Exp-filter-factor", eff);
}

int ovx_int_wc_get_optim_level(void) { return optim_level; }
bool ovx_int_wc_set_optim_level(int level) {
    // Stored as given, without a clamp in this function.
    return store_int(optim_level, level, "Optimization-level");
}

} // extern "C"
