/*
 * Holds one table of the settings a configuration may contain and judges value texts against it.
 * Global, device and model rows stand in a constant list; the profile rows are mostly made at run
 * time by crossing six axes with sixteen per-axis settings. table() joins both on first use and
 * leaves them unchanged afterwards, so the extern "C" functions can hand out pointers to its rows.
 * A caller finds a row by index or by key, then passes it back to have a value checked, its range
 * put into words or its use by a device type answered. Texts go back through buffers the caller
 * supplies.
 */
#include "core/prefs/settings_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "core/prefs/button_setting.h"
#include "core/prefs/prefs_number.h"

namespace {

// Lists are words separated by '|' without blanks around it: word_in compares each word whole, and
// ovx_int_setting_describe_range turns the bars into commas and "or". Case does not matter, so a
// default of "yes" fits this list too.
constexpr const char* yes_no = "Yes|No";
// The device lists below repeat the words of Capture-device's choices. A kind of device added
// there must also be added to each list whose settings it uses, or ovx_int_setting_applies_to
// answers false for it.
constexpr const char* ir_cameras = "Tir|Tir4|Webcam|MacWebcam";
constexpr const char* tir_cameras = "Tir|Tir4";
constexpr const char* webcams = "Webcam|Webcam-face|MacWebcam|MacWebcam-face";
constexpr const char* face_webcams = "Webcam-face|MacWebcam-face";
constexpr const char* wiimotes = "Wiimote";
constexpr const char* udp_inputs = "Udp";

// Largest frame any supported camera delivers, in pixels: a blob cannot be larger.
constexpr double max_frame_pixels = 4096.0 * 4096.0;

// Builds a row with numeric bounds, for the integer, real, size and rate types. Bounds are doubles
// so that one field serves integers and reals; an int converts to double exactly. The pointers are
// stored as given, so the texts must live as long as the table. A null def means there is no
// default, a null devices means the row is not tied to a device type.
constexpr ovx_setting row(const char* key, ovx_section_kind section, ovx_setting_type type,
                          double min, double max, const char* unit, const char* def,
                          const char* devices, const char* description) {
    return ovx_setting{key, section, type, min, max, nullptr, unit, def, devices, description};
}

// Fixes the type to OVX_SETTING_CHOICE so that such a row comes with its word list; the check and
// the range text both read choices without testing it for null. The zero bounds are not used to
// judge a choice.
constexpr ovx_setting choice(const char* key, ovx_section_kind section, const char* choices,
                             const char* def, const char* devices, const char* description) {
    return ovx_setting{key,     section, OVX_SETTING_CHOICE, 0, 0, choices, "", def,
                       devices, description};
}

// Serves the types that are checked by form rather than by bounds: free text, paths, LED patterns
// and buttons. The type is therefore an argument, and the zero bounds carry no meaning.
constexpr ovx_setting text(const char* key, ovx_section_kind section, ovx_setting_type type,
                           const char* def, const char* devices, const char* description) {
    return ovx_setting{key, section, type, 0, 0, nullptr, "", def, devices, description};
}

// Global, device and model settings. New keys go where a window would list them.
constexpr auto fixed_rows = std::to_array<ovx_setting>({
    text("PREFIX", OVX_SECTION_GLOBAL, OVX_SETTING_PATH, nullptr, nullptr,
         "Directory of the tracking server ovx_server1, overriding the installed one"),
    text("Input", OVX_SECTION_GLOBAL, OVX_SETTING_TEXT, nullptr, nullptr,
         "Name of the section that describes the capture device"),
    text("Model", OVX_SECTION_GLOBAL, OVX_SETTING_TEXT, nullptr, nullptr,
         "Name of the section that describes the head model"),
    row("Camera-orientation", OVX_SECTION_GLOBAL, OVX_SETTING_INT, 0, 15, "", "0", nullptr,
        "Camera mounting, a sum of: 1 mirrors x, 2 mirrors y, 4 swaps them, 8 behind the user"),
    // The camera's placement against the screen; `ovix calibrate camera` finds pitch and roll.
    row("Camera-pitch", OVX_SECTION_GLOBAL, OVX_SETTING_REAL, -80, 80, "degrees", "0", nullptr,
        "How far the camera looks down at the user (negative: up)"),
    row("Camera-yaw", OVX_SECTION_GLOBAL, OVX_SETTING_REAL, -90, 90, "degrees", "0", nullptr,
        "How far the camera is turned about the screen's vertical, in the sense of the head's yaw"),
    row("Camera-roll", OVX_SECTION_GLOBAL, OVX_SETTING_REAL, -90, 90, "degrees", "0", nullptr,
        "How far the camera is turned about its line of sight, in the sense of the head's roll"),
    choice("Align-translations", OVX_SECTION_GLOBAL, yes_no, "yes", nullptr,
           "Report translations along the head's axes rather than the camera's"),
    choice("Legacy-rotation-computation", OVX_SECTION_GLOBAL, yes_no, "no", nullptr,
           "Use the older rotation computation"),
    choice("Legacy-pose-computation", OVX_SECTION_GLOBAL, yes_no, "no", nullptr,
           "Use the older pose computation"),
    text("Recentre-button", OVX_SECTION_GLOBAL, OVX_SETTING_BUTTON, nullptr, nullptr,
         "Controller button that recentres, as \"<device name>:<key code>\" (ovix-gui picks it)"),
    text("Pause-button", OVX_SECTION_GLOBAL, OVX_SETTING_BUTTON, nullptr, nullptr,
         "Controller button that pauses tracking and resumes it, as \"<device name>:<key code>\""),

    choice("Capture-device", OVX_SECTION_DEVICE,
           "Tir|Tir4|Webcam|Webcam-face|MacWebcam|MacWebcam-face|Wiimote|Udp", nullptr, nullptr,
           "Kind of capture device this section describes"),
    text("Capture-device-id", OVX_SECTION_DEVICE, OVX_SETTING_TEXT, nullptr, nullptr,
         "Which device: a webcam's card name or its start, as `ovix devices` lists it"),
    row("Threshold", OVX_SECTION_DEVICE, OVX_SETTING_INT, 30, 253, "brightness level", "140",
        ir_cameras, "Pixels brighter than this count as lit"),
    row("Min-blob", OVX_SECTION_DEVICE, OVX_SETTING_INT, 0, max_frame_pixels, "pixels", "4",
        ir_cameras, "Smaller lit areas are ignored"),
    row("Max-blob", OVX_SECTION_DEVICE, OVX_SETTING_INT, 0, max_frame_pixels, "pixels", "1024",
        ir_cameras, "Larger lit areas are ignored"),
    row("Status-led-brightness", OVX_SECTION_DEVICE, OVX_SETTING_INT, 0, 3, "", "0",
        tir_cameras, "Brightness of the camera's status LEDs"),
    choice("Status-signals", OVX_SECTION_DEVICE, "On|Off", "On", tir_cameras,
           "Whether the status LEDs show the tracking state"),
    row("Ir-led-brightness", OVX_SECTION_DEVICE, OVX_SETTING_INT, 5, 7, "", "7", tir_cameras,
        "Infrared illumination, used with a passive model"),
    choice("Grayscale", OVX_SECTION_DEVICE, yes_no, "No", tir_cameras,
           "Capture grey-level frames instead of blob lists"),
    text("Pixel-format", OVX_SECTION_DEVICE, OVX_SETTING_TEXT, nullptr, webcams,
         "Pixel format to capture, one the camera lists that ovix reads (YUYV, YU12, YV12, RGB3, "
         "BGR3 or GREY); absent: the camera's first of those"),
    row("Resolution", OVX_SECTION_DEVICE, OVX_SETTING_SIZE, 1, 8192, "pixels", "640 x 480",
        webcams, "Frame size to capture; one the camera does not list gives the nearest it lists at that rate"),
    row("Fps", OVX_SECTION_DEVICE, OVX_SETTING_RATE, 1, 1000, "frames per second", "30/1",
        webcams, "Frame rate to capture, as a fraction; one the camera does not list gives the next faster it lists, or its fastest"),
    choice("Upside-down", OVX_SECTION_DEVICE, yes_no, "No", webcams,
           "The camera is mounted upside down"),
    row("Field-of-view", OVX_SECTION_DEVICE, OVX_SETTING_REAL, 10, 170, "degrees", "60", webcams,
        "Horizontal field of view of the camera's lens"),
    text("Cascade", OVX_SECTION_DEVICE, OVX_SETTING_PATH,
         "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml", face_webcams,
         "Face detector's cascade file"),
    text("Landmark-model", OVX_SECTION_DEVICE, OVX_SETTING_PATH,
         "/usr/share/dlib/shape_predictor_68_face_landmarks.dat", face_webcams,
         "Landmark model of Model-type Face-landmarks (package libdlib-data)"),
    choice("Learn-face", OVX_SECTION_DEVICE, yes_no, "Yes", face_webcams,
           "Face-landmarks learns the user's face while it first looks into the camera"),
    row("Exp-filter-factor", OVX_SECTION_DEVICE, OVX_SETTING_REAL, 0, 1, "", "0.1", face_webcams,
        "Smoothing of the face position: 0 none, 1 frozen"),
    row("Optimization-level", OVX_SECTION_DEVICE, OVX_SETTING_INT, 0, 2, "", "0", face_webcams,
        "Face detector speed-ups: 0 none, 2 fastest"),
    text("Running-indication", OVX_SECTION_DEVICE, OVX_SETTING_LEDS, "1000", wiimotes,
         "Wiimote LEDs 1 to 4 while tracking runs (1 = lit)"),
    text("Paused-indication", OVX_SECTION_DEVICE, OVX_SETTING_LEDS, "0100", wiimotes,
         "Wiimote LEDs 1 to 4 while tracking is paused (1 = lit)"),
    row("Port", OVX_SECTION_DEVICE, OVX_SETTING_INT, 1, 65535, "", "4242", udp_inputs,
        "UDP port the poses of other head-tracking software arrive on"),
    text("Listen-address", OVX_SECTION_DEVICE, OVX_SETTING_TEXT, "127.0.0.1", udp_inputs,
         "Address of this machine the UDP input listens on: 127.0.0.1 only this machine, "
         "a LAN address (or 0.0.0.0) other machines too"),

    choice("Model-type", OVX_SECTION_MODEL, "Cap|Clip|SinglePoint|Face|Face-landmarks", nullptr,
           nullptr, "Kind of head model this section describes"),
    choice("Active", OVX_SECTION_MODEL, yes_no, "no", nullptr,
           "The model carries its own lights (a Wiimote needs them)"),
    row("Cap-X", OVX_SECTION_MODEL, OVX_SETTING_REAL, 1, 1000, "mm", "130", nullptr,
        "Cap: distance between the two back points"),
    row("Cap-Y", OVX_SECTION_MODEL, OVX_SETTING_REAL, 1, 1000, "mm", "80", nullptr,
        "Cap: height of the front point above the back ones"),
    row("Cap-Z", OVX_SECTION_MODEL, OVX_SETTING_REAL, 1, 1000, "mm", "100", nullptr,
        "Cap: depth from the front point to the back ones"),
    row("Clip-Y1", OVX_SECTION_MODEL, OVX_SETTING_REAL, 0, 1000, "mm", "40", nullptr,
        "Clip: height of the top point above the middle one"),
    row("Clip-Y2", OVX_SECTION_MODEL, OVX_SETTING_REAL, 0, 1000, "mm", "110", nullptr,
        "Clip: height from the top point down to the bottom one"),
    row("Clip-Z1", OVX_SECTION_MODEL, OVX_SETTING_REAL, 0, 1000, "mm", "30", nullptr,
        "Clip: depth of the top point before the middle one"),
    row("Clip-Z2", OVX_SECTION_MODEL, OVX_SETTING_REAL, 0, 1000, "mm", "50", nullptr,
        "Clip: depth from the top point to the bottom one"),
    row("Head-X", OVX_SECTION_MODEL, OVX_SETTING_REAL, -1000, 1000, "mm", nullptr, nullptr,
        "Head centre, sideways from the model's reference point"),
    row("Head-Y", OVX_SECTION_MODEL, OVX_SETTING_REAL, -1000, 1000, "mm", nullptr, nullptr,
        "Head centre, vertically from the model's reference point"),
    row("Head-Z", OVX_SECTION_MODEL, OVX_SETTING_REAL, -1000, 1000, "mm", nullptr, nullptr,
        "Head centre, in depth from the model's reference point"),
});

// What differs from one axis to the next. The numbers are kept as text because they become the def
// field of a row unchanged.
struct AxisRow {
    const char* prefix;
    // Chooses the unit and the upper bound of the limit settings: degrees and 180 when true, mm
    // and 1000 when false.
    bool rotation;
    const char* sensitivity;
    const char* left_limit;
    const char* right_limit;
    const char* filter;
};

// The values `ovix config init` writes into Default. Z's right limit is 1 mm: leaning towards
// the screen is where most users sit anyway, and a large forward travel makes the view jump
// into the panel.
constexpr std::array<AxisRow, 6> axes{{
    {"Pitch", true, "5", "80", "80", "0.3"},
    {"Yaw", true, "5", "130", "130", "0.3"},
    {"Roll", true, "1.5", "45", "45", "0.3"},
    {"Xtranslation", false, "5", "300", "300", "0.3"},
    {"Ytranslation", false, "5", "300", "300", "0.3"},
    {"Ztranslation", false, "2", "300", "1", "0.7"},
}};

// Profile rows per axis: the key is "<axis><suffix>", built once.
struct AxisSetting {
    // Appended to the axis prefix to form the key. axis_default compares the same text, so a
    // suffix renamed here but not there silently loses its default.
    const char* suffix;
    ovx_setting_type type;
    double min;
    double max; // < 0: the axis's limit range
    const char* choices;
    const char* unit; // nullptr: degrees or mm by axis
    const char* description;
};

// Upper bounds put in place of a negative max in axis_settings. The default limits in axes have to
// stay within them: 130 for Yaw against 180, 300 for Xtranslation against 1000.
constexpr double rotation_limit_max = 180.0;
constexpr double translation_limit_max = 1000.0;

// The size must match the number of entries. With too large a size the spare entries would be
// zero-filled, and Table's constructor would build a key from a null suffix. The order here is the
// order of the rows within each axis.
constexpr std::array<AxisSetting, 16> axis_settings{{
    {"-enabled", OVX_SETTING_CHOICE, 0, 0, yes_no, "", "The axis moves the view"},
    {"-inverted", OVX_SETTING_CHOICE, 0, 0, yes_no, "", "The axis moves the other way"},
    // A dead zone of 1 leaves the curve no room and yields NaN; 0.9 is already extreme.
    {"-deadzone", OVX_SETTING_REAL, 0, 0.9, nullptr, "",
     "Part of the travel around the centre that gives no output"},
    {"-left-curvature", OVX_SETTING_REAL, 0, 1, nullptr, "",
     "Response curve on the left side: 0.5 straight, less softens the centre"},
    {"-right-curvature", OVX_SETTING_REAL, 0, 1, nullptr, "",
     "Response curve on the right side: 0.5 straight, less softens the centre"},
    {"-sensitivity", OVX_SETTING_REAL, 0, 100, nullptr, "times",
     "How many times the head's movement the output makes"},
    {"-left-limit", OVX_SETTING_REAL, 0, -1, nullptr, nullptr, "Largest output to the left side"},
    {"-right-limit", OVX_SETTING_REAL, 0, -1, nullptr, nullptr,
     "Largest output to the right side"},
    {"-filter", OVX_SETTING_REAL, 0, 2, nullptr, "", "Smoothing: 0 none, 2 strongest"},
    {"-left-multiplier", OVX_SETTING_REAL, 0, 100, nullptr, "times",
     "Older profiles: sensitivity of the left side"},
    {"-right-multiplier", OVX_SETTING_REAL, 0, 100, nullptr, "times",
     "Older profiles: sensitivity of the right side"},
    {"-limits", OVX_SETTING_REAL, 0, -1, nullptr, nullptr,
     "Older profiles: one limit for both sides (replaced by the default limits)"},
    // The One Euro filter (core/axes/axis_filter.h); beta's unit is Hz per output unit per second.
    {"-filter-type", OVX_SETTING_CHOICE, 0, 0, "Classic|One-euro", "",
     "Smoothing filter: Classic (-filter), or One-euro (steady at rest, quick in motion)"},
    {"-min-cutoff", OVX_SETTING_REAL, 0.01, 50, nullptr, "Hz",
     "One-euro: cutoff at rest; lower is steadier and slower"},
    {"-beta", OVX_SETTING_REAL, 0, 10, nullptr, "Hz per unit/s",
     "One-euro: cutoff added per unit of speed; higher follows fast moves closer"},
    {"-derivative-cutoff", OVX_SETTING_REAL, 0.01, 50, nullptr, "Hz",
     "One-euro: cutoff of the speed estimate that raises the cutoff"},
}};

// Finds the default of one axis setting: from the axis's own row where axes differ, otherwise a
// text common to all six. The suffix is a string_view so that == compares characters; with plain
// pointers it would compare addresses.
const char* axis_default(const AxisRow& a, std::string_view suffix) {
    if (suffix == "-enabled") return "Yes";
    if (suffix == "-inverted") return "No";
    if (suffix == "-deadzone") return "0.0";
    if (suffix == "-left-curvature" || suffix == "-right-curvature") return "0.5";
    if (suffix == "-sensitivity") return a.sensitivity;
    if (suffix == "-left-limit") return a.left_limit;
    if (suffix == "-right-limit") return a.right_limit;
    if (suffix == "-filter") return a.filter;
    if (suffix == "-filter-type") return "Classic";
    if (suffix == "-min-cutoff" || suffix == "-derivative-cutoff") return "1";
    if (suffix == "-beta") return "0";
    // Reached by -left-multiplier, -right-multiplier and -limits, the settings of older profiles,
    // which thus have no default. A new suffix without a line above ends here as well.
    return nullptr;
}

// Owns the complete table. Profile rows point into keys, so a copy of a Table would still refer to
// the strings of the original; table() builds its single object in place and returns it by
// reference.
struct Table {
    std::vector<std::string> keys; // storage of the profile keys; never resized after build
    // May reallocate while it grows, since rows refer to texts and not to one another. Once built
    // it must stay as it is, because callers hold pointers to its elements.
    std::vector<ovx_setting> rows;

    Table() {
        // Room for all 6 * 16 = 96 keys before the first c_str() is taken. Without it a push_back
        // could move the strings to new storage and leave the key pointers of earlier rows
        // dangling.
        keys.reserve(axes.size() * axis_settings.size());
        rows.assign(fixed_rows.begin(), fixed_rows.end());
        // The profile settings that belong to no axis come before the per-axis ones, so a listing
        // by index shows Title first in the profile group.
        rows.push_back(text("Title", OVX_SECTION_PROFILE, OVX_SETTING_TEXT, nullptr, nullptr,
                            "Name applications use to pick the profile"));
        rows.push_back(row("Filter-factor", OVX_SECTION_PROFILE, OVX_SETTING_REAL, 0, 4, "",
                           nullptr, nullptr, "Older profiles: smoothing of every axis"));
        rows.push_back(row("Auto-centre-rate", OVX_SECTION_PROFILE, OVX_SETTING_REAL, 0, 10,
                           "degrees per second", "0", nullptr,
                           "The centre follows a still head near it at this rate: 0 off"));
        // The outer loop runs over axes, so all settings of Pitch come together, then those of
        // Yaw, and so on.
        for (const AxisRow& a : axes) {
            for (const AxisSetting& s : axis_settings) {
                // For example "Pitch" and "-left-limit" give the key "Pitch-left-limit".
                keys.push_back(std::string(a.prefix) + s.suffix);
                // A negative max stands for the range of the axis: Yaw-left-limit gets 180 and
                // Ztranslation-left-limit 1000, while Yaw-deadzone keeps its own 0.9.
                const double max =
                    s.max >= 0 ? s.max : (a.rotation ? rotation_limit_max : translation_limit_max);
                // Only a null unit is filled in by axis. An empty string means the setting has no
                // unit and must stay empty.
                const char* unit = s.unit ? s.unit : (a.rotation ? "degrees" : "mm");
                // The key pointer refers to the string just added to keys, which the earlier
                // reserve keeps in place.
                rows.push_back(ovx_setting{keys.back().c_str(), OVX_SECTION_PROFILE, s.type,
                                           s.min, max, s.choices, unit,
                                           axis_default(a, s.suffix), nullptr, s.description});
            }
        }
    }
};

// Built at the first call, which makes it usable from other static initialisers whatever their
// order; the language also guarantees that concurrent first calls build it once. Later calls only
// read it.
const Table& table() {
    static const Table t;
    return t;
}

// Copies as much of text as fits and ends it with a NUL. A null buffer or a size of 0 is allowed
// and means the caller does not want the text.
void copy_out(std::string_view text, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0)
        return;
    // One byte is kept for the NUL: with out_size 4, "16777216" becomes "167". The caller is not
    // told about the cut.
    const size_t n = std::min(text.size(), out_size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The cast to long long is defined only for values in its range; the largest bound in the table is
// 4096 * 4096 = 16777216, which takes the integer path and prints in full.
std::string format_bound(double v) {
    // Bounds are integers or short decimals; print them as a user would write them.
    if (v == static_cast<double>(static_cast<long long>(v)))
        return std::to_string(static_cast<long long>(v));
    // Narrowing to float first lets format_float find the shortest text for that float, so 0.9
    // prints as "0.9" without the digits of its binary approximation.
    return ovx::prefs::format_float(static_cast<float>(v));
}

// Drops blanks and tabs at both ends; a '\r' is kept, unlike in the trim of prefs_syntax.cpp. The
// result is a view into the caller's text and is valid only as long as that text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Looks for word as one complete item of a '|' list, ignoring case. The list must not be null.
bool word_in(std::string_view word, const char* list) {
    std::string_view rest = list;
    while (!rest.empty()) {
        const size_t bar = rest.find('|');
        // For the last word bar is npos, and substr then takes everything that is left.
        const std::string_view w = rest.substr(0, bar);
        // The sizes are compared first because strncasecmp alone would take a prefix for a match:
        // "Tir" must not match "Tir4", nor "Webcam" match "Webcam-face".
        if (w.size() == word.size() && strncasecmp(w.data(), word.data(), w.size()) == 0)
            return true;
        // Leaves after the last word. Without this, bar + 1 would wrap round to 0, remove nothing
        // and loop forever.
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    return false;
}

// Two integers separated by sep, each within the setting's bounds.
bool pair_in_range(const ovx_setting& s, std::string_view value, char sep) {
    // Splits at the first separator only. In "640x480x2" the second part is "480x2", which is not
    // an integer, so the value is refused.
    const size_t at = value.find(sep);
    if (at == std::string_view::npos)
        return false;
    int a = 0;
    int b = 0;
    // parse_int ignores outer blanks, which is why "640 x 480" reads as well as "640x480".
    if (!ovx::prefs::parse_int(value.substr(0, at), a) ||
        !ovx::prefs::parse_int(value.substr(at + 1), b))
        return false;
    // Both ends are included and both numbers share one range. The minimum of 1 for Fps also keeps
    // out a zero denominator such as "30/0".
    return a >= s.min && a <= s.max && b >= s.min && b <= s.max;
}

} // namespace

extern "C" {

// Together with ovx_int_setting_at this walks the table in listing order: the fixed rows, then the
// profile rows.
size_t ovx_int_setting_count(void) { return table().rows.size(); }

// Returns null past the end. The row belongs to the table and must not be freed.
const ovx_setting* ovx_int_setting_at(size_t i) {
    const auto& rows = table().rows;
    return i < rows.size() ? &rows[i] : nullptr;
}

// Keys are compared with case, as the configuration file does, although choice words are not. Null
// means the section has no such setting, or key was null.
const ovx_setting* ovx_int_setting_find(ovx_section_kind section, const char* key) {
    if (key == nullptr)
        return nullptr;
    for (const ovx_setting& s : table().rows)
        if (s.section == section && std::strcmp(s.key, key) == 0)
            return &s;
    return nullptr;
}

// Ignores the section and returns the first row in table order with this key, so the section of
// the result tells where the key belongs.
const ovx_setting* ovx_int_setting_find_any(const char* key) {
    if (key == nullptr)
        return nullptr;
    for (const ovx_setting& s : table().rows)
        if (std::strcmp(s.key, key) == 0)
            return &s;
    return nullptr;
}

// Judges value for the row s. OVX_VALUE_CLAMPED is answered only for integers and reals that parse
// but lie outside the bounds, and out then holds the bound that was passed; for every other
// verdict out is empty. A size or rate out of range is invalid, since no single bound could
// replace the pair.
ovx_value_verdict ovx_int_setting_check(const ovx_setting* s, const char* value, char* out,
                                    size_t out_size) {
    // Emptied before anything can return, so the caller never reads an old text from the buffer,
    // even when s or value is null.
    copy_out("", out, out_size);
    if (s == nullptr || value == nullptr)
        return OVX_VALUE_INVALID;
    const std::string_view v = trim(value);
    switch (s->type) {
    case OVX_SETTING_INT: {
        int n = 0;
        if (!ovx::prefs::parse_int(v, n))
            return OVX_VALUE_INVALID;
        // Threshold, with bounds 30 to 253, answers "253" for the value 300 and "30" for 20.
        if (n < s->min || n > s->max) {
            copy_out(format_bound(n < s->min ? s->min : s->max), out, out_size);
            return OVX_VALUE_CLAMPED;
        }
        return OVX_VALUE_OK;
    }
    case OVX_SETTING_REAL: {
        float f = 0.0f;
        // Relies on parse_float refusing anything that is not finite: a NaN would compare false
        // with both bounds below and pass as OK.
        if (!ovx::prefs::parse_float(v, f))
            return OVX_VALUE_INVALID;
        if (f < s->min || f > s->max) {
            // A Yaw-deadzone of 0.95 is answered with "0.9".
            copy_out(format_bound(f < s->min ? s->min : s->max), out, out_size);
            return OVX_VALUE_CLAMPED;
        }
        return OVX_VALUE_OK;
    }
    case OVX_SETTING_CHOICE:
        return word_in(v, s->choices) ? OVX_VALUE_OK : OVX_VALUE_INVALID;
    // Any text passes, even an empty one. Whether Input or Model names an existing section is not
    // examined here.
    case OVX_SETTING_TEXT:
        return OVX_VALUE_OK;
    case OVX_SETTING_PATH:
        return v.empty() ? OVX_VALUE_INVALID : OVX_VALUE_OK;
    case OVX_SETTING_SIZE:
        return pair_in_range(*s, v, 'x') ? OVX_VALUE_OK : OVX_VALUE_INVALID;
    case OVX_SETTING_RATE:
        return pair_in_range(*s, v, '/') ? OVX_VALUE_OK : OVX_VALUE_INVALID;
    case OVX_SETTING_LEDS:
        // The length is tested as well as the digits: "0100" passes, "100" and "0102" do not.
        return v.size() == 4 && v.find_first_not_of("01") == std::string_view::npos
                   ? OVX_VALUE_OK
                   : OVX_VALUE_INVALID;
    case OVX_SETTING_BUTTON:
        // An empty value is accepted and means no button is assigned; other text must satisfy
        // parse_button.
        return v.empty() || ovx::prefs::parse_button(v, nullptr) ? OVX_VALUE_OK : OVX_VALUE_INVALID;
    }
    // Each case above returns, so this is reached only when type holds a value without a case.
    return OVX_VALUE_INVALID;
}

// Puts into words what the check accepts, for messages to the user. The unit of a plain number is
// not included; it stands in the row's unit field. A null s gives an empty text.
void ovx_int_setting_describe_range(const ovx_setting* s, char* out, size_t out_size) {
    if (s == nullptr) {
        copy_out("", out, out_size);
        return;
    }
    std::string d;
    // Formed for every type but used only by the four numeric ones, for instance "30..253" for
    // Threshold.
    const std::string bounds = format_bound(s->min) + ".." + format_bound(s->max);
    switch (s->type) {
    case OVX_SETTING_INT:
    case OVX_SETTING_REAL:
        d = bounds;
        break;
    case OVX_SETTING_CHOICE: {
        const std::string_view words = s->choices;
        // Position of the bar that becomes "or": "Tir|Tir4|Webcam" reads "Tir, Tir4 or Webcam",
        // and "Yes|No" reads "Yes or No". A list of one word has no bar and is copied unchanged.
        const size_t last = words.rfind('|');
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] != '|')
                d.push_back(words[i]);
            else
                d.append(i == last ? " or " : ", ");
        }
        break;
    }
    case OVX_SETTING_TEXT: d = "any text"; break;
    case OVX_SETTING_PATH: d = "a file name"; break;
    case OVX_SETTING_SIZE: d = "<width> x <height>, " + bounds + " pixels each"; break;
    case OVX_SETTING_RATE: d = "<numerator>/<denominator>, " + bounds + " each"; break;
    case OVX_SETTING_LEDS: d = "four digits 0 or 1, one per LED"; break;
    case OVX_SETTING_BUTTON: d = "<device name>:<key code>, e.g. \"Thrustmaster T.16000M:BTN_TRIGGER_HAPPY3\""; break;
    }
    copy_out(d, out, out_size);
}

// Tells whether a device of this Capture-device value uses the setting. Min-blob applies to
// "webcam" in any case, but not to "Webcam-face", which its list does not name.
bool ovx_int_setting_applies_to(const ovx_setting* s, const char* device_type) {
    if (s == nullptr)
        return false;
    // A row without a device list applies everywhere, and an unknown device type gets the benefit
    // of the doubt, so a configuration without Capture-device does not have its keys reported as
    // unused.
    if (s->devices == nullptr || device_type == nullptr)
        return true;
    return word_in(trim(device_type), s->devices);
}

} // extern "C"
