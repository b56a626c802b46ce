/*
 * Turns a chosen capture device into stored settings and reports problems as text. It builds a
 * configuration from the existing prefix and model, has it checked, and renders it as template
 * text. Without a file that text becomes the file; otherwise fill_section merges the needed
 * sections into the loaded preferences key by key. The preferences store is shared, so the file
 * must be read before the values are looked up.
 */
#include "gui/device_choice.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "core/prefs/prefs.h"
#include "tools/ovix/atomic_file.h"
#include "tools/ovix/install_paths.h"

namespace ovix_gui {
namespace {

using ovix_cli::ConfigChoice;
using ovix_cli::Device;
using ovix_cli::Model;

// The returned string is a heap copy that is freed here. A missing key and an empty value both
// come back as an empty string.
std::string get(const std::string& section, const char* key) {
    char* v = ovx_int_get_key(section.c_str(), key);
    std::string s = v != nullptr ? v : "";
    std::free(v);
    return s;
}

// Writes the entries of one section of the template text that the store lacks.
bool fill_section(const std::string& text, const std::string& section, bool overwrite) {
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        // Lines before the first header have an empty current section and are passed over as well.
        if (current != section || line.empty() || line[0] == '#')
            continue;
        auto eq = line.find(" = \"");
        if (eq == std::string::npos || line.back() != '"')
            continue;
        // For Threshold = "140", eq is 9 and the size 17: the value starts at 13 and has 17 - 9 -
        // 5 = 3 characters.
        std::string key = line.substr(0, eq), value = line.substr(eq + 4, line.size() - eq - 5);
        // An entry that is present but empty counts as missing and is filled.
        if (!overwrite && !get(section, key.c_str()).empty())
            continue;
        if (!ovx_int_change_key(section.c_str(), key.c_str(), value.c_str()))
            return false;
    }
    return true;
}

// Sections are told apart by their Model-type, not their name; a missing or unknown type counts as
// a cap.
Model model_from_section(const std::string& name) {
    std::string type = get(name, "Model-type");
    if (type == "Clip") return Model::clip;
    if (type == "SinglePoint") return Model::single;
    if (type == "Face") return Model::face;
    return Model::cap;
}

} // namespace

std::string choose_device(Device kind, const std::string& camera_id) {
    const std::string file = ovix_cli::config_file();
    if (file.empty())
        return "HOME is not set, so there is no configuration directory.";
    ConfigChoice c;
    c.device = kind;
    c.device_id = camera_id;
    c.prefix = ovix_cli::program_dir();
    struct stat st {};
    const bool exists = stat(file.c_str(), &st) == 0;
    if (exists && ovx_int_read_prefs(file.c_str(), true)) {
        std::string prefix = get("Global", "PREFIX");
        if (!prefix.empty())
            c.prefix = prefix;
        c.model = model_from_section(get("Global", "Model"));
    }
    // The face goes with the face-tracking webcam, and only with it.
    if (kind == Device::webcam_face)
        c.model = Model::face;
    else if (c.model == Model::face)
        c.model = Model::cap;
    // The check comes before the first write, so a refused choice leaves the file and the store
    // untouched.
    if (std::string why = ovix_cli::check_choice(c); !why.empty())
        return "Cannot use this device: " + why + ".";
    const std::string text = ovix_cli::config_text(c);
    if (!exists) {
        std::string error;
        if (!ovix_cli::write_file_atomically(file, text, true, &error))
            return "Cannot write " + file + ": " + error;
        // Loads the new file, so that later lookups see its values.
        ovx_int_read_prefs(file.c_str(), true);
        return {};
    }
    const std::string device = ovix_cli::device_section(kind), model = ovix_cli::model_section(c.model);
    // Input is switched last: if filling the section or writing the camera fails, Global still
    // names the previous device.
    const bool ok = fill_section(text, device, false) &&
                    (camera_id.empty() || ovx_int_change_key(device.c_str(), "Capture-device-id", camera_id.c_str())) &&
                    ovx_int_change_key("Global", "Input", device.c_str());
    // A model section under another name is kept when its type fits: one with Model-type "Clip"
    // satisfies Model::clip.
    const bool model_ok = get("Global", "Model") == model ||
                          (model_from_section(get("Global", "Model")) == c.model) ||
                          (fill_section(text, model, false) && ovx_int_change_key("Global", "Model", model.c_str()));
    if (!ok || !model_ok)
        return "Cannot write the device settings into " + file +
               ": is the disk full or the directory read-only? The log says more.";
    return {};
}

} // namespace ovix_gui
