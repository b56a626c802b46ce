/*
 * Renders the configuration as text, one function per section, with the explanations a user reads
 * beside each value. config_text joins Global, device, model and profile into a whole file. The
 * *_entries functions render a single section with the same code and parse it back into key and
 * value pairs, so an edit of an existing file and a new file cannot differ in their defaults. The
 * parser relies on the exact line format that entry writes. check_choice is meant to run before
 * rendering, since the rendering functions do not test their input.
 */
#include "tools/ovix/config_template.h"

#include <algorithm>
#include <sstream>

#include "core/prefs/udp_driver_prefs.h"

namespace ovix_cli {
namespace {

// Writes one line such as Port = "4242". Nothing is escaped, so a value must hold no double quote
// or line break. entries_of depends on these exact spaces and quotes, so both have to change
// together.
void entry(std::ostringstream& out, const char* key, const std::string& value) {
    out << key << " = \"" << value << "\"\n";
}

// The section name comes from device_section, while the Capture-device entry names the kind that
// config_edit compares. The two may differ: the tir device has section "TrackIR" and kind "Tir".
void device_part(std::ostringstream& out, const ConfigChoice& c) {
    out << "\n[" << device_section(c.device) << "]\n";
    switch (c.device) {
    case Device::tir:
        out << "# A TrackIR or SmartNav camera on USB. The identifier is informative: the first\n"
               "# camera found is used.\n";
        entry(out, "Capture-device", "Tir");
        // An empty device_id gives the usual name here. The webcams have no such fallback, because
        // their identifier has to select a camera.
        entry(out, "Capture-device-id", c.device_id.empty() ? "TrackIR" : c.device_id);
        out << "# Pixels brighter than the threshold (30..253) count as lit.\n";
        entry(out, "Threshold", "140");
        out << "# Blobs smaller or larger than these (pixels) are ignored.\n";
        entry(out, "Min-blob", "4");
        entry(out, "Max-blob", "1024");
        out << "# Status LEDs: brightness 0..3 and whether they show the tracking state.\n";
        entry(out, "Status-led-brightness", "0");
        entry(out, "Status-signals", "On");
        out << "# Infrared illumination 5..7 (only used with a passive model).\n";
        entry(out, "Ir-led-brightness", "7");
        entry(out, "Grayscale", "No");
        break;
    case Device::webcam:
    case Device::webcam_face:
        // Both webcams share the capture settings, and differ in their kind and in the settings
        // that follow Field-of-view.
        if (c.device == Device::webcam) {
            out << "# A V4L2 webcam that sees infrared points.\n";
            entry(out, "Capture-device", "Webcam");
        } else {
            out << "# A V4L2 webcam that tracks the user's face.\n";
            entry(out, "Capture-device", "Webcam-face");
        }
        out << "# The camera's card name, or the start of it, as `ovix devices` lists it.\n";
        entry(out, "Capture-device-id", c.device_id);
        // Without a format the Pixel-format key is left out entirely, not written empty, and the
        // comment in the file tells the user how the mode is then chosen.
        if (c.pixel_format.empty()) {
            out << "# Capture mode; `ovix devices` lists what the camera offers. Without a\n"
                   "# Pixel-format tracking takes the camera's first that ovix can read, at the\n"
                   "# listed size and rate nearest to these.\n";
        } else {
            out << "# Capture mode, one the camera lists (`ovix devices` shows them all).\n";
            entry(out, "Pixel-format", c.pixel_format);
        }
        // Size and rate fall back separately: with only resolution set to "1280 x 720", the file
        // gets that size and "30/1".
        entry(out, "Resolution", c.resolution.empty() ? "640 x 480" : c.resolution);
        entry(out, "Fps", c.fps.empty() ? "30/1" : c.fps);
        entry(out, "Upside-down", "No");
        out << "# Horizontal field of view of the lens in degrees (10..170); most webcams\n"
               "# see about 60, wide-angle ones up to 90.\n";
        entry(out, "Field-of-view", "60");
        // Blob settings serve the search for infrared points, so the face webcam gets detector and
        // landmark settings instead.
        if (c.device == Device::webcam) {
            entry(out, "Threshold", "140");
            entry(out, "Min-blob", "4");
            entry(out, "Max-blob", "1024");
        } else {
            out << "# The face detector's cascade file.\n";
            entry(out, "Cascade", "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
            out << "# The landmark model of Model-type Face-landmarks (package libdlib-data).\n";
            entry(out, "Landmark-model", "/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
            out << "# Face-landmarks learns your face while you first look into the camera's lens;\n"
                   "# \"No\" keeps the average face (for a camera you do not look into as tracking starts).\n";
            entry(out, "Learn-face", "Yes");
            out << "# Smoothing of the face position (0..1) and detector speed-ups (0..2).\n";
            entry(out, "Exp-filter-factor", "0.1");
            entry(out, "Optimization-level", "0");
        }
        break;
    case Device::wiimote:
        out << "# The Wiimote's infrared camera, through the mote_relay program.\n";
        entry(out, "Capture-device", "Wiimote");
        entry(out, "Capture-device-id", c.device_id.empty() ? "Wiimote" : c.device_id);
        out << "# LEDs 1..4 while tracking runs and while it is paused (1 = lit).\n";
        // Each digit stands for one LED, from LED 1 on the left: "1000" lights LED 1 while running
        // and "0100" lights LED 2 while paused.
        entry(out, "Running-indication", "1000");
        entry(out, "Paused-indication", "0100");
        break;
    case Device::udp:
        out << "# Poses sent by other head-tracking software (or `ovix udp` on another machine) in\n"
               "# opentrack's UDP format: 48 bytes, x, y, z in cm, yaw, pitch, roll in degrees.\n"
               "# The sender measures the pose: the head model below is not used.\n";
        entry(out, "Capture-device", OVX_UDP_DEVICE_TYPE);
        entry(out, "Capture-device-id", c.device_id.empty() ? "UDP" : c.device_id);
        out << "# The UDP port the poses arrive on (1..65535).\n";
        // Port 0 stands for "not given" and becomes the default, while 5000 is written as "5000".
        // change_device uses the same zero test to leave a port already in the file alone.
        entry(out, "Port", std::to_string(c.port != 0 ? c.port : OVX_UDP_DEFAULT_PORT));
        out << "# The address of this machine to listen on: 127.0.0.1 takes poses from this\n"
               "# machine only; one of its LAN addresses (or 0.0.0.0, all of them) from others too.\n";
        entry(out, "Listen-address", OVX_UDP_DEFAULT_ADDRESS);
        break;
    }
}

// Takes the whole choice, not just the model, because the device decides the value of Active.
void model_part(std::ostringstream& out, const ConfigChoice& c) {
    // A Wiimote sees only light sources, so its models carry their own LEDs.
    const char* active = c.device == Device::wiimote ? "yes" : "no";
    out << "\n[" << model_section(c.model) << "]\n";
    // The two face models write only their Model-type: they have no points to measure, so neither
    // lengths nor Active apply.
    switch (c.model) {
    case Model::cap:
        out << "# Three points on a cap: one at the front, two at the back. Lengths in mm;\n"
               "# the head centre lies Head-Y below the back points and Head-Z behind the front point.\n";
        entry(out, "Model-type", "Cap");
        entry(out, "Active", active);
        entry(out, "Cap-X", "130");
        entry(out, "Cap-Y", "80");
        entry(out, "Cap-Z", "100");
        entry(out, "Head-Y", "160");
        entry(out, "Head-Z", "50");
        break;
    case Model::clip:
        out << "# Three points on a clip at the side of the head. Lengths in mm; Head-X/Y/Z\n"
               "# place the head centre from the clip's middle point.\n";
        entry(out, "Model-type", "Clip");
        entry(out, "Active", active);
        entry(out, "Clip-Y1", "40");
        entry(out, "Clip-Y2", "110");
        entry(out, "Clip-Z1", "30");
        entry(out, "Clip-Z2", "50");
        entry(out, "Head-X", "-100");
        entry(out, "Head-Y", "-100");
        entry(out, "Head-Z", "50");
        break;
    case Model::single:
        out << "# One point: tracks yaw and pitch only.\n";
        entry(out, "Model-type", "SinglePoint");
        entry(out, "Active", active);
        break;
    case Model::face:
        out << "# The user's face, seen by the face-tracking webcam.\n";
        entry(out, "Model-type", "Face");
        break;
    case Model::face_landmarks:
        out << "# The user's face in six axes from 68 facial landmarks, seen by the face-tracking\n"
               "# webcam; set the webcam's Field-of-view for true distances.\n";
        entry(out, "Model-type", "Face-landmarks");
        break;
    }
}

// Values are kept as text and written exactly as they stand, so no number formatting or locale can
// alter them. The prefix forms the keys: "Pitch" gives "Pitch-sensitivity".
struct AxisDefaults {
    const char* prefix;
    const char* sensitivity;
    const char* left_limit;
    // The two sides are separate because they can differ: Ztranslation allows 300 on the left side
    // but only 1 on the right.
    const char* right_limit;
    const char* filter;
};

// The values tracking starts from when a profile lacks a setting.
constexpr AxisDefaults default_axes[] = {
    {"Pitch", "5.000000", "80.000000", "80.000000", "0.3"},
    {"Yaw", "5.000000", "130.000000", "130.000000", "0.3"},
    {"Roll", "1.500000", "45.000000", "45.000000", "0.3"},
    {"Xtranslation", "5.000000", "300.000000", "300.000000", "0.3"},
    {"Ytranslation", "5.000000", "300.000000", "300.000000", "0.3"},
    {"Ztranslation", "2.000000", "300.000000", "1.000000", "0.7"},
};

// Writes the Title and then nine settings for each of the six axes, 55 entries in all. The result
// does not depend on the device or model.
void profile_part(std::ostringstream& out) {
    out << "\n[Default]\n"
           "# The profile applications get when they name none. Per axis: output on/off,\n"
           "# inversion, dead zone (0..0.9), curvatures (0.5 = straight, less = softer centre),\n"
           "# sensitivity, output limits on each side and smoothing (0..2).\n";
    // ensure_default_profile looks for this title, so a change here has to be made there as well.
    entry(out, "Title", "Default");
    for (const AxisDefaults& a : default_axes) {
        // The string p outlives each entry call, and the joined temporaries last until the end of
        // their statement, so the c_str() pointers stay valid while entry writes them.
        std::string p = a.prefix;
        entry(out, (p + "-enabled").c_str(), "Yes");
        entry(out, (p + "-inverted").c_str(), "No");
        entry(out, (p + "-deadzone").c_str(), "0.0");
        entry(out, (p + "-left-curvature").c_str(), "0.5");
        entry(out, (p + "-right-curvature").c_str(), "0.5");
        entry(out, (p + "-sensitivity").c_str(), a.sensitivity);
        entry(out, (p + "-left-limit").c_str(), a.left_limit);
        entry(out, (p + "-right-limit").c_str(), a.right_limit);
        entry(out, (p + "-filter").c_str(), a.filter);
    }
}

} // namespace

// Accepts the command-line spellings, in lower case and matched exactly. They are neither section
// names nor stored kinds: "tir" selects section "TrackIR". An unknown name gives an empty optional
// for the caller to report.
std::optional<Device> parse_device(const std::string& name) {
    if (name == "tir") return Device::tir;
    if (name == "webcam") return Device::webcam;
    if (name == "webcam-face") return Device::webcam_face;
    if (name == "wiimote") return Device::wiimote;
    if (name == "udp") return Device::udp;
    return std::nullopt;
}

// The command-line word can differ from what the file holds: "single" stands for section and
// Model-type "SinglePoint".
std::optional<Model> parse_model(const std::string& name) {
    if (name == "cap") return Model::cap;
    if (name == "clip") return Model::clip;
    if (name == "single") return Model::single;
    if (name == "face") return Model::face;
    if (name == "face-landmarks") return Model::face_landmarks;
    return std::nullopt;
}

// These names are both the section headers and the values of Global's Input, so the reference
// always matches the section written. Renaming one would make change_device create a new section
// in existing files instead of finding the old one.
const char* device_section(Device d) {
    switch (d) {
    case Device::tir: return "TrackIR";
    case Device::webcam: return "Webcam";
    case Device::webcam_face: return "Webcam-face";
    case Device::wiimote: return "Wiimote";
    case Device::udp: return "Udp";
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets a
    // compiler's switch warning point at a device that was not handled.
    return "Device";
}

// Serves as section header and as the value of Global's Model, in the way device_section does for
// Input.
const char* model_section(Model m) {
    switch (m) {
    case Model::cap: return "Cap";
    case Model::clip: return "Clip";
    case Model::single: return "SinglePoint";
    case Model::face: return "Face";
    case Model::face_landmarks: return "Face-landmarks";
    }
    return "Model";
}

// Returns the first problem found, worded for the user, or an empty string when the choice can be
// used. Tests run from the device and model pair to single fields, so a wrong pair is reported
// before a missing camera name.
std::string check_choice(const ConfigChoice& c) {
    const bool face_model = c.model == Model::face || c.model == Model::face_landmarks;
    if (c.device == Device::webcam_face && !face_model)
        return "the webcam-face device tracks a face: it needs --model face (where the face is) or "
               "--model face-landmarks (six axes)";
    // Together with the test above, this lets a face model and the webcam-face device appear only
    // together: webcam-face with cap stops above, tir with face stops here.
    if (face_model && c.device != Device::webcam_face)
        return "the face models (face, face-landmarks) go with the webcam-face device only: use "
               "--device webcam-face, or a cap, clip or single point with this device";
    if ((c.device == Device::webcam || c.device == Device::webcam_face) && c.device_id.empty())
        return "a webcam needs --id with its name (see `ovix devices`)";
    // The strings are joined just to scan them in one loop. A quote would end the value early in
    // the file, and a line break would split the entry, since entry writes values unescaped.
    for (char ch : c.device_id + c.prefix + c.pixel_format)
        if (ch == '"' || ch == '\n' || ch == '\r')
            return "identifiers and paths cannot hold double quotes or line breaks";
    // Zero means no port was given, so it passes with every device.
    if (c.port != 0 && c.device != Device::udp)
        return "--port goes with --device udp";
    // PREFIX tells where ovx_server1 lies, so a file with an empty one would be of no use.
    if (c.prefix.empty())
        return "the installation's directory is unknown";
    return {};
}

namespace {

// The entries of a rendered section, skipping its header and comments.
Entries entries_of(const std::string& text) {
    Entries out;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a line break makes find return npos, and min turns that into the end
        // of the text.
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string line = text.substr(pos, end - pos);
        // Steps over the line break. After an unterminated last line pos is size + 1, which still
        // ends the loop.
        pos = end + 1;
        // The search takes the first match, so a value may itself contain this sequence, but a key
        // may not.
        const size_t eq = line.find(" = \"");
        // The empty test comes first because line[0] is read next; each rendered section starts
        // with a blank line. Comments are dropped by their first character, so they may quote an
        // entry without being taken for one.
        if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos)
            continue;
        // The separator is four characters long and the closing quote one, hence 4 and 5. For Port
        // = "4242", eq is 4 and the length 13: the value starts at 8 and has 13 - 4 - 5 = 4
        // characters.
        out.emplace_back(line.substr(0, eq), line.substr(eq + 4, line.size() - eq - 5));
    }
    return out;
}

} // namespace

// Works on an unchecked choice too: current_device passes one with just the device set, to read
// the kind. Pixel-format is among the entries only when c.pixel_format is set.
Entries device_entries(const ConfigChoice& c) {
    std::ostringstream out;
    device_part(out, c);
    return entries_of(out.str());
}

// Set c.device as well as c.model, since Active is derived from it.
Entries model_entries(const ConfigChoice& c) {
    std::ostringstream out;
    model_part(out, c);
    return entries_of(out.str());
}

// Takes no choice, as the profile is the same for every device and model.
Entries default_profile_entries() {
    std::ostringstream out;
    profile_part(out);
    return entries_of(out.str());
}

std::string config_text(const ConfigChoice& c) {
    std::ostringstream out;
    out << "# ovix configuration, written by `ovix config init`. Entries read Key = \"value\";\n"
           "# change them here or with `ovix config set SECTION KEY VALUE`.\n"
           "\n[Global]\n"
           "# Where the tracking server ovx_server1 lies; packaged data are in PREFIX/../share/ovix.\n";
    entry(out, "PREFIX", c.prefix);
    out << "# The sections of the capture device and of the head model.\n";
    // Input and Model must name the sections rendered below. Both sides call the same functions
    // with the same choice, which keeps them in step.
    entry(out, "Input", device_section(c.device));
    entry(out, "Model", model_section(c.model));
    out << "# Camera mounting: 1 mirrors x, 2 mirrors y, 4 swaps them, 8 camera behind the user.\n";
    entry(out, "Camera-orientation", "0");
    entry(out, "Align-translations", "yes");
    entry(out, "Legacy-rotation-computation", "no");
    entry(out, "Legacy-pose-computation", "no");
    // Each part begins with a blank line and its own header, so the parts can be appended in turn
    // to one stream. Global's entries must come before them, or they would land in another
    // section.
    device_part(out, c);
    model_part(out, c);
    profile_part(out);
    return out.str();
}

} // namespace ovix_cli
