/*
 * Checks the configured device step by step and turns the first fault into a sentence for the
 * user. check_configured_device() goes from the descriptor limit through the preferences, the
 * device section and its type to the files on disk. start_failure_text() and no_frames_text() take
 * the resulting DeviceChoice and pick their words by its category and, for webcams, its id.
 */
#include "server/device_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "common/utils/utils.h"
#include "core/prefs/landmark_prefs.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "server/descriptor_limit.h"
#include "core/prefs/udp_driver_prefs.h"

namespace ovx_server {
namespace {

// Lets unique_ptr release the strings with free(), so the early returns below need no cleanup of
// their own.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using OwnedString = std::unique_ptr<char, FreeDeleter>;

// The device types a user can choose on this system (the Mac and TrackIR 4 only libraries are
// not built), for the message that lists them.
constexpr const char* chosen_types = "Tir, Webcam, Webcam-face, Wiimote, Udp";

struct KnownType {
    const char* name;
    bool built;
};
// Types that are not built stay in the table so that the user reads "not supported on this system"
// for them, and "unknown" only for a name that is in no row.
constexpr std::array<KnownType, 8> known_types{{{"Tir", true},
                                                 {"Tir4", false},
                                                 {"Webcam", true},
                                                 {"Webcam-face", true},
                                                 {"MacWebcam", false},
                                                 {"MacWebcam-face", false},
                                                 {"Wiimote", true},
                                                 {"Udp", true}}};

// Compares whole names without regard to case: "webcam" finds Webcam, not Webcam-face.
const KnownType* find_type(const char* name) {
    for (const KnownType& t : known_types)
        if (strcasecmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

// usable stays false and category keeps its default, tir, whatever the configuration says, so only
// the text of such a result means anything.
DeviceChoice problem(std::string text) {
    DeviceChoice d;
    d.problem = std::move(text);
    return d;
}

std::string udp_where() {
    std::array<char, 256> address{};
    ovx_int_udp_get_listen_address(address.data(), address.size());
    return std::string(address.data()) + " port " + std::to_string(ovx_int_udp_get_port());
}

} // namespace

// Returns at the first fault, so the user hears of one at a time. The order matters: a missing
// section, for instance, has to be caught before its Capture-device entry is looked up.
DeviceChoice check_configured_device() {
    // Short of descriptors every later step fails for that alone, each with a wrong reason.
    if (std::string short_of = descriptor_shortage(); !short_of.empty())
        return problem(short_of);
    if (!ovx_int_read_prefs(nullptr, false))
        return problem("the configuration ~/.config/ovix/ovix1.conf cannot be read: create it with `ovix config init`");
    OwnedString section(ovx_int_get_device_section());
    if (section == nullptr)
        return problem("the configuration names no device: the Global section has no Input entry "
                       "(`ovix config init` writes one)");
    OwnedString type(ovx_int_get_key(section.get(), "Capture-device"));
    if (type == nullptr)
        return problem("the device section [" + std::string(section.get()) +
                       "] is missing or has no Capture-device entry");
    const KnownType* known = find_type(type.get());
    if (known == nullptr || !known->built)
        return problem("Capture-device '" + std::string(type.get()) + "' is " +
                       (known == nullptr ? "unknown" : "not supported on this system") + " (" + chosen_types + ")");
    camera_control_block ccb{};
    const bool got = ovx_int_get_device(&ccb);
    DeviceChoice d;
    d.category = ccb.device.category;
    if (ccb.device.device_id != nullptr)
        d.id = ccb.device.device_id;
    // The id has been copied into d by now; freeing it before got is looked at covers the failing
    // path too, and free() accepts null.
    std::free(ccb.device.device_id);
    if (!got)
        return problem("the device section [" + std::string(section.get()) + "] has no Capture-device-id entry");
    if (d.category == webcam_ft_landmarks) {
        // The driver would only fail to start; the user needs to hear which file is missing.
        OwnedString model(ovx_int_get_landmark_model());
        struct stat st {};
        // A directory would pass both stat() and access(), so a regular file is asked for as well
        // as the right to read it.
        if (model == nullptr || stat(model.get(), &st) != 0 || !S_ISREG(st.st_mode) || access(model.get(), R_OK) != 0)
            return problem("the landmark model '" + std::string(model ? model.get() : "") +
                           "' is missing: install it with `sudo apt install " OVX_LANDMARK_PACKAGE
                           "`, or name another file with " OVX_LANDMARK_MODEL_KEY " in [" +
                           std::string(section.get()) + "]");
    }
    const char* lib = ovx_int_cal_driver_library(d.category);
    // A category without a library gives null here and ends in the same message as a library whose
    // path is not found.
    OwnedString lib_path(lib != nullptr ? ovx_int_get_lib_path(lib) : nullptr);
    if (lib_path == nullptr)
        return problem("no driver library is known for Capture-device '" + std::string(type.get()) + "'");
    if (access(lib_path.get(), R_OK) != 0)
        return problem("driver " + std::string(lib_path.get()) + " missing: reinstall ovix");
    d.usable = true;
    return d;
}

std::string start_failure_text(const DeviceChoice& device) {
    switch (device.category) {
    case tir:
    case tir4_camera:
    case tir_open:
        return "no TrackIR on USB, or it may not be opened (is the udev rule installed? see the log)";
    case wiimote:
        return "the Wiimote did not come up: is mote_relay running and connected?";
    case udp_input:
        return "the UDP input on " + udp_where() + " could not be opened: see the log";
    // The webcam categories leave the switch for the text below it, as would a value that matches
    // no case; with no default label, a compiler's switch warning can point out a new category.
    case webcam:
    case webcam_ft:
    case webcam_ft_landmarks:
    case mac_webcam:
    case mac_webcam_ft:
        break;
    }
    return "the webcam '" + device.id + "' could not be started: is it connected and not used by another program? "
           "(`ovix devices` lists the cameras)";
}

// Groups the categories as start_failure_text() does; one added to that switch needs its place
// here too, or it gets the webcam's words.
std::string no_frames_text(const DeviceChoice& device) {
    switch (device.category) {
    case tir:
    case tir4_camera:
    case tir_open:
        return "no frames from the TrackIR: is it still plugged in, and is no other program using it?";
    case wiimote:
        return "no frames from the camera: is mote_relay running and connected?";
    case udp_input:
        return "no frames from the UDP input on " + udp_where() +
               ": is the sending program running and sending there (opentrack's UDP format, 48 bytes)?";
    case webcam:
    case webcam_ft:
    case webcam_ft_landmarks:
    case mac_webcam:
    case mac_webcam_ft:
        break;
    }
    return "no frames from the webcam '" + device.id + "': is it still connected, and is no other program using it?";
}

} // namespace ovx_server
