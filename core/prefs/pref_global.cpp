/*
 * Turns the loaded preferences into what the tracker runs on: the capture device, the model's
 * three points and head centre, and a few global switches. Most lookups take two steps: a key in
 * Global ("Input" or "Model") names a section, and the details are read from that section. Strings
 * from the store are held in owned_str, so early returns release them. The switches and the
 * model-changed flag are process-wide atomics, while the device and model functions read the
 * preferences afresh on each call.
 */
#include "core/prefs/pref_global.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "common/utils/utils.h"
#include "core/prefs/landmark_prefs.h"
#include "core/prefs/prefs.h"
#include "core/prefs/prefs_check.h"
#include "core/prefs/prefs_number.h"

namespace {

constexpr const char* global_section = "Global";

// Strings from the store, released on every path out of a function.
struct FreeDeleter {
    // The store's strings are released with free, so a plain unique_ptr, which would use delete,
    // does not fit them.
    void operator()(char* p) const { free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

owned_str get_key(const char* section, const char* key) {
    return owned_str(ovx_int_get_key(section, key));
}

bool equals_ignoring_case(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

struct DeviceType {
    const char* name;
    cal_device_category_type category;
    const char* announcement;
};

// Matched ignoring case. A new entry also needs the array size raised and its name added to the
// list of valid options logged by ovx_int_get_device.
constexpr std::array<DeviceType, 8> device_types{{
    {"Tir", tir, "Device Type: Track IR\n"},
    {"Tir4", tir4_camera, "Device Type: Track IR 4\n"},
    {"Webcam", webcam, "Device Type: Webcam\n"},
    {"Webcam-face", webcam_ft, "Device Type: Webcam - facetrack\n"},
    {"MacWebcam", mac_webcam, "Device Type: Webcam\n"},
    {"MacWebcam-face", mac_webcam_ft, "Device Type: Webcam - facetrack\n"},
    {"Wiimote", wiimote, "Device Type: Wiimote\n"},
    {"Udp", udp_input, "Device Type: poses over UDP\n"},
}};

// Switches are cached from their first query; the tracking thread reads them while a host
// thread may set them, hence atomics (a reader seeing a change one frame late is harmless).
enum bool_val_t : int { UNSET = 0, YES = 1, NO = 2 };

std::atomic<bool_val_t> tr_align{UNSET};
std::atomic<bool_val_t> use_oldrot{UNSET};
std::atomic<bool_val_t> use_alter{UNSET};
// Starts out true, so the first query reports a change and the model is taken up without an
// announcement.
std::atomic<bool> model_changed{true};

// The fallback applies only when the key is missing; a value other than "yes" counts as no. With
// Align-translations, whose fallback is YES, a missing key gives true but "on" gives false. Either
// result is cached, so a later change to the preferences shows only if it comes through
// set_switch. Relaxed order is enough because the flag publishes no other data.
bool query_switch(std::atomic<bool_val_t>& var, const char* key, bool_val_t fallback) {
    bool_val_t v = var.load(std::memory_order_relaxed);
    if (v == UNSET) {
        v = fallback;
        if (owned_str value = get_key(global_section, key))
            v = equals_ignoring_case(value.get(), "yes") ? YES : NO;
        var.store(v, std::memory_order_relaxed);
    }
    return v == YES;
}

void set_switch(std::atomic<bool_val_t>& var, const char* key, bool state) {
    // The cached value is what query_switch answers from, so the new state holds in this process
    // whatever the write returns.
    var.store(state ? YES : NO, std::memory_order_relaxed);
    (void)ovx_int_change_key(global_section, key, state ? "yes" : "no");
}

// Reads the reals named by keys, in order, stopping at the first that is missing.
template <size_t N>
bool read_dimensions(const char* section, const std::array<const char*, N>& keys,
                     std::array<double, N>& out) {
    // On false, the elements before the missing key are already filled, so callers must not use
    // out then.
    for (size_t i = 0; i < N; ++i) {
        float f = 0.0f;
        if (!ovx_int_get_checked_key_flt(section, keys[i], &f))
            return false;
        out[i] = f;
    }
    return true;
}

void set_point(double (&p)[3], double x, double y, double z) {
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

bool setup_cap(const char* section, reflector_model_type* rm) {
    ovx_int_log_message("Setting up Cap\n");
    std::array<double, 5> d{};
    if (!read_dimensions(section, std::array{"Cap-X", "Cap-Y", "Cap-Z", "Head-Y", "Head-Z"}, d))
        return false;
    // The names bind by position and must stay in the order of the keys above.
    const auto [cap_x, cap_y, cap_z, head_y, head_z] = d;
    rm->type = CAP;
    // The origin lies level with the two lower points and straight below the top one. Cap-X 140,
    // Cap-Y 60, Cap-Z 100 give p0 (0, 60, 0), p1 (-70, 0, -100) and p2 (70, 0, -100). Head-Y is
    // entered as a distance downwards, hence its minus sign.
    set_point(rm->p0, 0, cap_y, 0);
    set_point(rm->p1, -cap_x / 2, 0, -cap_z);
    set_point(rm->p2, cap_x / 2, 0, -cap_z);
    set_point(rm->hc, 0, -head_y, head_z);
    return true;
}

bool setup_clip(const char* section, reflector_model_type* rm) {
    ovx_int_log_message("Setting up Clip...\n");
    std::array<double, 7> d{};
    if (!read_dimensions(section,
                         std::array{"Clip-Y1", "Clip-Y2", "Clip-Z1", "Clip-Z2", "Head-X",
                                    "Head-Y", "Head-Z"},
                         d))
        return false;
    const auto [y1, y2, z1, z2, head_x, head_y, head_z] = d;
    rm->type = CLIP;
    // The middle point p1 is the origin, and p2 is measured onward from p0. Y1 40, Y2 110, Z1 30,
    // Z2 50 give p0 (0, 40, -30) and p2 (0, -70, -80). Unlike the cap's, the head offsets keep
    // their signs.
    set_point(rm->p0, 0, y1, -z1);
    set_point(rm->p1, 0, 0, 0);
    set_point(rm->p2, 0, y1 - y2, -z1 - z2);
    set_point(rm->hc, head_x, head_y, head_z);
    return true;
}

} // namespace

extern "C" {

char* ovx_int_get_device_section(void) { return ovx_int_get_key(global_section, "Input"); }

bool ovx_int_get_device(camera_control_block* ccb) {
    OVX_PREFS_REQUIRE("pref_global", ccb != nullptr);
    owned_str section(ovx_int_get_device_section());
    if (!section)
        return false;

    bool known = false;
    if (owned_str type = get_key(section.get(), "Capture-device")) {
        for (const DeviceType& d : device_types) {
            if (equals_ignoring_case(type.get(), d.name)) {
                ccb->device.category = d.category;
                ovx_int_log_message("%s", d.announcement);
                known = true;
                break;
            }
        }
        if (!known) {
            ovx_int_log_message("Wrong device type found: '%s'\n", type.get());
            ovx_int_log_message(" Valid options are: 'Tir', 'Tir4', 'Webcam', 'Webcam-face', "
                                "'MacWebcam', 'MacWebcam-face', 'Wiimote', 'Udp'.\n");
        }
    }

    // The landmark tracker is a driver of its own behind the same face-tracking webcam.
    if (known && ccb->device.category == webcam_ft && ovx_int_is_landmark_model())
        ccb->device.category = webcam_ft_landmarks;

    owned_str id = get_key(section.get(), "Capture-device-id");
    if (!id)
        return false;
    // Ownership passes to the control block. This happens for an unknown type too, so the block
    // can hold a new id although the result is false.
    ccb->device.device_id = id.release();
    return known;
}

int ovx_int_get_orientation(void) {
    int orientation = 0;
    // A failed read answers 0 outright, whatever it left in orientation.
    if (!ovx_int_get_checked_key_int(global_section, "Camera-orientation", &orientation))
        return 0;
    return orientation;
}

bool ovx_int_do_tr_align(void) { return query_switch(tr_align, "Align-translations", YES); }
bool ovx_int_use_oldrot(void) {
    return query_switch(use_oldrot, "Legacy-rotation-computation", NO);
}
bool ovx_int_use_alter(void) { return query_switch(use_alter, "Legacy-pose-computation", NO); }

void ovx_int_set_tr_align(bool state) { set_switch(tr_align, "Align-translations", state); }
void ovx_int_set_use_oldrot(bool state) {
    set_switch(use_oldrot, "Legacy-rotation-computation", state);
}
void ovx_int_set_use_alter(bool state) { set_switch(use_alter, "Legacy-pose-computation", state); }

bool ovx_int_is_model_active(void) {
    owned_str model = get_key(global_section, "Model");
    owned_str active = model ? get_key(model.get(), "Active") : nullptr;
    if (!active) {
        ovx_int_log_message("Unspecified if model is active, assuming it is not...\n");
        return false;
    }
    return equals_ignoring_case(active.get(), "yes");
}

bool ovx_int_get_model_setup(reflector_model_type* rm) {
    OVX_PREFS_REQUIRE("pref_global", rm != nullptr);
    owned_str model = get_key(global_section, "Model");
    if (!model)
        return false;
    owned_str type = get_key(model.get(), "Model-type");
    if (!type)
        return false;
    if (equals_ignoring_case(type.get(), "Cap"))
        return setup_cap(model.get(), rm);
    if (equals_ignoring_case(type.get(), "Clip"))
        return setup_clip(model.get(), rm);
    // For this type and Face only the type is set; the points and head centre keep whatever the
    // caller had in them.
    if (equals_ignoring_case(type.get(), "SinglePoint")) {
        rm->type = SINGLE;
        return true;
    }
    if (equals_ignoring_case(type.get(), "Face")) {
        rm->type = FACE;
        return true;
    }
    if (equals_ignoring_case(type.get(), OVX_LANDMARK_MODEL_TYPE)) {
        ovx_int_landmark_cap(rm);
        return true;
    }
    ovx_int_log_message("Unknown modeltype specified in section %s\n", model.get());
    return false;
}

bool ovx_int_get_coord(char* coord_id, float* f) {
    OVX_PREFS_REQUIRE("pref_global", coord_id != nullptr && f != nullptr);
    owned_str model = get_key(global_section, "Model");
    if (!model)
        return false;
    owned_str value = get_key(model.get(), coord_id);
    if (!value) {
        ovx_int_log_message("Cannot find key %s in section %s!\n", coord_id, model.get());
        return false;
    }
    *f = static_cast<float>(ovx::prefs::parse_double_prefix(value.get()));
    return true;
}

bool ovx_int_model_changed(bool reset) {
    // The exchange reads and clears in one step, so an announcement arriving in between is not
    // lost. Announcements made before a reset merge into one, and only the caller that resets
    // first sees it; without reset the flag is merely looked at.
    return reset ? model_changed.exchange(false) : model_changed.load();
}

void ovx_int_announce_model_change(void) { model_changed.store(true); }

void ovx_int_close_prefs(void) { ovx_int_free_prefs(); }

} // extern "C"
