/*
 * Holds the capture mode the configuration asks for against the modes the connected camera lists.
 * WebcamCatalog loads the webcam driver at run time and lists the cameras, configured_wish()
 * parses the section's entries, and ovx_webcam::choose_mode() picks a mode from both. Three
 * functions put the outcome to use: advise_mode() proposes entries to write,
 * webcam_mode_problems() reports entries by line, and webcam_start_problem() gives the reason not
 * to start. Nothing here loads the preferences, so that has to happen first, as check_profile()
 * does.
 */
#include "tools/ovix/webcam_modes.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "drivers/webcam/webcam_enum.h"
#include "tools/ovix/driver_library.h"

namespace ovix_cli {
namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

// nullopt means the entry is missing; an entry with an empty value comes back as an empty string.
std::optional<std::string> key(const std::string& section, const char* name) {
    owned_str v(ovx_int_get_key(section.c_str(), name));
    if (!v)
        return std::nullopt;
    return std::string(v.get());
}

// id may be just the start of a camera's name: "hd pro" matches "HD Pro Webcam". An empty id would
// match every camera, which is why find() turns it down first.
bool starts_with_ignoring_case(const std::string& name, const std::string& id) {
    return name.size() >= id.size() && strncasecmp(name.c_str(), id.c_str(), id.size()) == 0;
}

std::string size_text(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items)
        s += (s.empty() ? "" : ", ") + i;
    return s;
}

// The line of key in [section] of the file, or of the section's header without the key; 0
// when neither is found. The store keeps no line numbers, and check reports them.
int line_of(const std::string& file, const std::string& section, const char* key) {
    std::ifstream in(file);
    std::string line;
    int n = 0;
    int header = 0;
    bool inside = false;
    while (std::getline(in, line)) {
        ++n;
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        if (line[start] == '[') {
            // The 2 counts the brackets: for section "Webcam" the first 8 characters are compared,
            // and whatever follows the closing bracket is ignored.
            inside = line.compare(start, section.size() + 2, "[" + section + "]") == 0;
            if (inside)
                header = n;
            continue;
        }
        const std::string k = key;
        // The first non-blank after the key must be the '=' itself, so a longer key with the same
        // start is not taken. For "Fps", the line "Fps = 30/1" has both at position 4 and matches;
        // in "Fps-max = 60" they are at 3 and 8.
        if (inside && line.compare(start, k.size(), k) == 0 &&
            line.find_first_not_of(" \t", start + k.size()) == line.find('=', start))
            return n;
    }
    return header;
}

// A section without a Capture-device entry is no webcam.
bool is_webcam(const std::optional<std::string>& type) {
    return type && (strcasecmp(type->c_str(), "Webcam") == 0 ||
                    strcasecmp(type->c_str(), "Webcam-face") == 0);
}

} // namespace

// The pointers are looked up in lib, so they are kept beside it and live as long as it does.
struct WebcamCatalog::Library {
    DriverLibrary lib{"libwc"};
    int (*enum_webcams)(char***) = nullptr;
    int (*enum_formats)(const char*, webcam_formats*) = nullptr;
    int (*cleanup)(webcam_formats*) = nullptr;
};

// Each early return leaves its reason in error_ and does not set listed_, which tells callers that
// the camera list means nothing.
WebcamCatalog::WebcamCatalog() : lib_(new Library) {
    if (!lib_->lib.loaded()) {
        error_ = "the webcam driver is not available: " + lib_->lib.error();
        return;
    }
    lib_->enum_webcams = reinterpret_cast<int (*)(char***)>(lib_->lib.symbol("ovx_int_enum_webcams"));
    lib_->enum_formats = reinterpret_cast<int (*)(const char*, webcam_formats*)>(
        lib_->lib.symbol("ovx_int_enum_webcam_formats"));
    lib_->cleanup = reinterpret_cast<int (*)(webcam_formats*)>(
        lib_->lib.symbol("ovx_int_enum_webcam_formats_cleanup"));
    // All three are needed: formats that were listed could not be released without the cleanup
    // function.
    if (lib_->enum_webcams == nullptr || lib_->enum_formats == nullptr || lib_->cleanup == nullptr) {
        error_ = "the webcam driver cannot list cameras: " + lib_->lib.error();
        return;
    }
    // From here on the driver is usable, and a failure concerns the video devices. advise_mode()
    // warns about the second kind only.
    driver_missing_ = false;
    char** ids = nullptr;
    const int n = lib_->enum_webcams(&ids);
    // Only a negative count is a failure; 0 is a valid, empty list and still ends with listed_
    // set.
    if (n < 0) {
        error_ = "the video devices cannot be read (one of them may not be accessible to you: "
                 "add yourself to the group 'video' and log in again)";
        return;
    }
    // Each name and the array itself are separate allocations; the names are copied before they
    // are freed.
    for (int i = 0; i < n; ++i) {
        cameras_.emplace_back(ids[i]);
        std::free(ids[i]);
    }
    std::free(ids);
    // Set last, so that find(), which tests it, cannot call through a function pointer that was
    // not found.
    listed_ = true;
}

WebcamCatalog::~WebcamCatalog() { delete lib_; }

// nullopt covers several cases: no list, an empty id, no camera with that name, or formats that
// could not be read. Callers tell the first apart with listed().
std::optional<CameraModes> WebcamCatalog::find(const std::string& id) {
    if (!listed_ || id.empty())
        return std::nullopt;
    CameraModes found;
    // The first camera in the driver's order wins when id fits several, and its full name is kept
    // for messages.
    for (const std::string& c : cameras_)
        if (starts_with_ignoring_case(c, id)) {
            found.name = c;
            break;
        }
    if (found.name.empty())
        return std::nullopt;
    webcam_formats all{};
    if (lib_->enum_formats(id.c_str(), &all) < 0)
        return std::nullopt;
    // The modes are taken out of the driver's list before cleanup() releases it.
    found.modes = ovx_webcam::modes_of(all);
    lib_->cleanup(&all);
    return found;
}

std::string WebcamCatalog::cameras_text() const {
    std::vector<std::string> quoted;
    for (const std::string& c : cameras_)
        quoted.push_back("'" + c + "'");
    return joined(quoted);
}

// An entry that is missing or does not parse leaves the wish's own default in place, and no error
// is raised.
ovx_webcam::Wish configured_wish(const std::string& section) {
    ovx_webcam::Wish wish;
    if (auto f = key(section, "Pixel-format"))
        wish.pixel_format = *f;
    if (auto r = key(section, "Resolution")) {
        int w = 0, h = 0;
        // Both numbers must be there and positive. "640 x 480" and "640x480" both give 640 and
        // 480, as a blank in the pattern also matches nothing; "640" alone is ignored.
        if (std::sscanf(r->c_str(), "%d x %d", &w, &h) == 2 && w > 0 && h > 0) {
            wish.w = w;
            wish.h = h;
        }
    }
    if (auto f = key(section, "Fps")) {
        int num = 0, den = 0;
        // "30/1" gives 30 and 1; a plain "30" fills one number only and is ignored.
        if (std::sscanf(f->c_str(), "%d/%d", &num, &den) == 2 && num > 0 && den > 0) {
            wish.fps_num = num;
            wish.fps_den = den;
        }
    }
    return wish;
}

namespace {

// Whether the present entries can stay. Without a Pixel-format they cannot, so that one gets
// proposed. A size the camera does not list, or a rate of 0, gives nothing to compare with and
// does not count against them.
bool fits(const ovx_webcam::Choice& c, const ovx_webcam::Wish& wish) {
    return !wish.pixel_format.empty() && c.verdict == ovx_webcam::Verdict::chosen &&
           (!c.size_listed || c.size_as_wished) && (c.mode.fps == 0.0 || c.rate_as_wished);
}

} // namespace

// The advice has three forms: empty when the entries can stay or there is no camera to go by, a
// warning alone when no mode can be proposed, or the entries to write together with the text that
// announces them.
ModeAdvice advise_mode(const std::string& id, const ovx_webcam::Wish& current, const std::string& device) {
    ModeAdvice advice;
    WebcamCatalog catalog;
    if (!catalog.listed() && !catalog.driver_missing()) {
        advice.warning = catalog.error() + "; no capture mode is written, so tracking takes the camera's "
                                           "first format that ovix reads";
        return advice;
    }
    if (!catalog.listed() || catalog.cameras().empty())
        return advice; // nothing to go by: the driver picks when tracking starts
    auto camera = catalog.find(id);
    if (!camera) {
        advice.warning = "no camera here is named '" + id + "' (the cameras here are " +
                         catalog.cameras_text() +
                         "); the file names it all the same. If it is not a camera you will "
                         "connect later, fix it with `ovix config device " + device + " --id NAME`";
        return advice;
    }
    // The configured wish is tried as it stands first, so entries that work are not replaced.
    const ovx_webcam::Choice kept = ovx_webcam::choose_mode(camera->modes, current);
    if (fits(kept, current))
        return advice;
    // Second try without the Pixel-format: size and rate are still asked for, but the choice is no
    // longer tied to a format that did not fit.
    ovx_webcam::Wish usual;
    usual.w = current.w;
    usual.h = current.h;
    usual.fps_num = current.fps_num;
    usual.fps_den = current.fps_den;
    const ovx_webcam::Choice c = ovx_webcam::choose_mode(camera->modes, usual);
    if (c.verdict != ovx_webcam::Verdict::chosen) {
        advice.warning = "camera '" + camera->name + "': " +
                         ovx_webcam::failure_text(c, camera->modes, usual);
        return advice;
    }
    advice.pixel_format = ovx_webcam::fourcc_text(c.mode.fourcc);
    // Without a listed size, resolution and fps stay empty and only the pixel format is proposed.
    if (c.size_listed) {
        advice.resolution = size_text(c.mode.w, c.mode.h);
        // An interval is the time per frame and a rate is its inverse, so the terms swap: an
        // interval of 1/30 is written as "30/1".
        if (c.mode.interval_num > 0 && c.mode.interval_den > 0)
            advice.fps = std::to_string(c.mode.interval_den) + "/" + std::to_string(c.mode.interval_num);
    }
    advice.told = "Capture mode of '" + camera->name + "': " + advice.pixel_format +
                  (c.size_listed ? " " + size_text(c.mode.w, c.mode.h) : std::string()) +
                  (c.mode.fps > 0.0 && c.size_listed ? " at " + ovx_webcam::rate_text(c.mode.fps) + " fps"
                                                     : std::string()) +
                  ", the camera's first format that ovix can read";
    if (!c.passed_over.empty()) {
        std::vector<std::string> skipped;
        for (uint32_t f : c.passed_over)
            skipped.push_back(ovx_webcam::fourcc_text(f));
        advice.told += " (" + joined(skipped) + " passed over: ovix cannot decode " +
                       (skipped.size() == 1 ? "it)" : "them)");
    }
    if (!current.pixel_format.empty())
        advice.told += "; it replaces Pixel-format '" + current.pixel_format +
                       "', which this camera cannot give as configured";
    return advice;
}

namespace {

struct ConfiguredWebcam {
    std::string section;
    std::string id;
    std::string type; // Capture-device
};

// Gives the device's name as `ovix config device` takes it. configured_webcam() lets only the two
// webcam types through, so whatever is not webcam-face is webcam.
std::string device_word(const std::string& type) {
    return strcasecmp(type.c_str(), "Webcam-face") == 0 ? "webcam-face" : "webcam";
}

// nullopt when another kind of device is configured or no camera is named; the callers then have
// nothing to check and report no problem.
std::optional<ConfiguredWebcam> configured_webcam() {
    owned_str section(ovx_int_get_device_section());
    if (!section)
        return std::nullopt;
    auto type = key(section.get(), "Capture-device");
    if (!is_webcam(type))
        return std::nullopt;
    auto id = key(section.get(), "Capture-device-id");
    if (!id || id->empty())
        return std::nullopt;
    return ConfiguredWebcam{section.get(), *id, *type};
}

} // namespace

// Problems are returned, while *note is set only when the mode could not be checked and the format
// itself gave no cause for complaint. note must point to a string, as it is written without a
// test.
std::vector<std::string> webcam_mode_problems(const std::string& file, std::string* note) {
    std::vector<std::string> out;
    auto webcam = configured_webcam();
    if (!webcam)
        return out;
    const std::string& s = webcam->section;
    const ovx_webcam::Wish wish = configured_wish(s);
    auto problem = [&](const char* k, const std::string& text) {
        // When the key is missing, the line given is that of the section's header.
        out.push_back(file + ":" + std::to_string(line_of(file, s, k)) + ": " + text);
    };
    const std::string in = " in [" + s + "]";
    // Without the camera, a format ovix does not convert is still one that can never work.
    auto unreadable_format = [&] {
        // The answer is true only if a problem was added, in which case the callers leave out the
        // note.
        if (wish.pixel_format.empty() || ovx_webcam::names_readable_format(wish.pixel_format))
            return false;
        problem("Pixel-format", "Pixel-format = \"" + wish.pixel_format + "\"" + in +
                                    " is no format ovix reads (" + ovx_webcam::readable_formats_text() +
                                    "); set one of those the camera offers (`ovix devices` lists them), "
                                    "or remove the entry to take the camera's first");
        return true;
    };
    WebcamCatalog catalog;
    if (!catalog.listed()) {
        if (!unreadable_format())
            *note = "the capture mode of camera '" + webcam->id + "' is not checked: " + catalog.error();
        return out;
    }
    auto camera = catalog.find(webcam->id);
    if (!camera) {
        if (!unreadable_format())
            *note = "camera '" + webcam->id + "' is not connected, so its capture mode is not checked" +
                    (catalog.cameras().empty() ? std::string()
                                               : " (the cameras here are " + catalog.cameras_text() + ")");
        return out;
    }
    const ovx_webcam::Choice c = ovx_webcam::choose_mode(camera->modes, wish);
    // Without a chosen mode there is no size or rate to compare, so the check ends with this one
    // problem.
    if (c.verdict != ovx_webcam::Verdict::chosen) {
        const std::string what = wish.pixel_format.empty()
                                     ? "[" + s + "] (camera '" + camera->name + "', no Pixel-format)"
                                     : "Pixel-format = \"" + wish.pixel_format + "\"" + in + " (camera '" +
                                           camera->name + "')";
        problem("Pixel-format", what + ": " + ovx_webcam::failure_text(c, camera->modes, wish));
        return out;
    }
    if (!c.size_listed)
        return out;
    const std::string format = ovx_webcam::fourcc_text(c.mode.fourcc);
    const std::string taken = size_text(c.mode.w, c.mode.h);
    // Size comes before rate, and only one of them is reported: rates are listed per size, so a
    // rate can be judged only once the size is the one asked for.
    if (wish.w > 0 && !c.size_as_wished) {
        problem("Resolution", "Resolution = \"" + size_text(wish.w, wish.h) + "\"" + in +
                                  ": camera '" + camera->name + "' lists no such size for " +
                                  format + " (it lists " +
                                  joined(ovx_webcam::sizes_of(camera->modes, c.mode.fourcc)) +
                                  "); tracking takes " + taken);
    } else if (wish.fps_num > 0 && !c.rate_as_wished && c.mode.fps > 0.0) {
        // Only the rates of the chosen format at the chosen size are offered, as others would not
        // work with these entries.
        std::vector<std::string> rates;
        for (const ovx_webcam::Mode& m : camera->modes)
            if (m.fourcc == c.mode.fourcc && m.w == c.mode.w && m.h == c.mode.h && m.fps > 0.0)
                rates.push_back(ovx_webcam::rate_text(m.fps));
        problem("Fps", "Fps = \"" + std::to_string(wish.fps_num) + "/" + std::to_string(wish.fps_den) +
                           "\"" + in + ": camera '" + camera->name + "' lists no such rate for " +
                           format + " at " + taken + " (it lists " + joined(rates) +
                           " fps); tracking takes " + ovx_webcam::rate_text(c.mode.fps));
    }
    return out;
}

std::string webcam_start_problem() {
    auto webcam = configured_webcam();
    if (!webcam)
        return {};
    WebcamCatalog catalog;
    auto camera = catalog.find(webcam->id);
    // Refuses only when there are other cameras to name. If the driver is missing or the list
    // failed or is empty, find() gives nothing either and the start goes ahead.
    if (!camera && catalog.listed() && !catalog.cameras().empty())
        return "no camera here is named '" + webcam->id + "' (the cameras here are " + catalog.cameras_text() +
               "): plug it in, or name one of those in Capture-device-id of [" + webcam->section +
               "] (`ovix config device " + device_word(webcam->type) + " --id NAME`)";
    if (!camera)
        return {}; // no camera at all: the server tells that itself
    const ovx_webcam::Wish wish = configured_wish(webcam->section);
    const ovx_webcam::Choice c = ovx_webcam::choose_mode(camera->modes, wish);
    // A chosen mode is enough here even if its size or rate is not the one configured;
    // webcam_mode_problems() is where such differences are reported.
    if (c.verdict == ovx_webcam::Verdict::chosen)
        return {};
    return "the webcam '" + camera->name + "' cannot be used: " +
           ovx_webcam::failure_text(c, camera->modes, wish) + " (`ovix devices` lists what it offers)";
}

} // namespace ovix_cli
