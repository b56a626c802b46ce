/*
 * Changes one part of a user's configuration by taking the entries a fresh file would hold and
 * writing only those the change needs. Device and model changes share switch_section, which reads
 * the kind stored in the target section, writes its entries and last sets the reference in Global.
 * The current device and model are found the other way round: the stored kind is compared with the
 * one each known choice would write. Functions that can fail put a message for the user in *error.
 */
#include "tools/ovix/config_edit.h"

#include <cstdlib>
#include <memory>
#include <strings.h>
#include <vector>

#include "core/prefs/prefs.h"

namespace ovix_cli {
namespace {

// The store's strings are released with free, so a plain unique_ptr, which uses delete, would not
// do.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

// An empty optional means the store gave no value, which stays distinct from a value that is an
// empty string.
std::optional<std::string> get(const std::string& section, const char* key) {
    owned_str v(ovx_int_get_key(section.c_str(), key));
    if (!v)
        return std::nullopt;
    return std::string(v.get());
}

// Letter case is ignored, so "webcam" in a file matches "Webcam". A missing value matches nothing,
// so switch_section treats an absent section like one of another kind and writes it in full.
bool same_word(const std::optional<std::string>& a, const std::string& b) {
    return a && strcasecmp(a->c_str(), b.c_str()) == 0;
}

// The value of key among entries ("" when absent).
std::string entry_value(const Entries& entries, const std::string& key) {
    for (const auto& [k, v] : entries)
        if (k == key)
            return v;
    return {};
}

bool write_entries(const std::string& section, const Entries& entries, std::string* error) {
    // Parallel arrays: keys[i] belongs to values[i]. They hold pointers into the strings of
    // entries, which must stay alive and unchanged until the store call returns.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [k, v] : entries) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    if (ovx_int_change_keys(section.c_str(), keys.data(), values.data(), keys.size()))
        return true;
    *error = store_error("cannot write section [" + section + "]");
    return false;
}

// Creates section with entries, or in an existing section of the same kind (the kind key
// matches) changes only the keys in `override_keys`; then points Global's reference at it.
bool switch_section(const std::string& section, const Entries& entries, const char* kind_key,
                    const std::vector<std::string>& override_keys, const char* global_key,
                    std::string* error) {
    const std::string kind = entry_value(entries, kind_key);
    if (same_word(get(section, kind_key), kind)) {
        Entries changes;
        // The new values come from the full set of entries. With --id alone, the list holds just
        // Capture-device-id, so a tuned Threshold in the section stays as it is.
        for (const std::string& k : override_keys)
            changes.emplace_back(k, entry_value(entries, k));
        if (!changes.empty() && !write_entries(section, changes, error))
            return false;
    } else if (!write_entries(section, entries, error)) {
        return false;
    }
    // The reference is written last, so a failure above leaves Global pointing at the section it
    // used before.
    return write_entries("Global", {{global_key, section}}, error);
}

} // namespace

std::string store_error(const std::string& fallback) {
    owned_str why(ovx_int_prefs_last_error());
    return why ? std::string(why.get()) : fallback;
}

bool change_device(const ConfigChoice& c, std::string* error) {
    std::vector<std::string> overrides;
    if (!c.device_id.empty())
        overrides.push_back("Capture-device-id");
    if (c.port != 0)
        overrides.push_back("Port");
    // A mode is given only where the section's own does not fit the camera.
    if (!c.pixel_format.empty())
        overrides.insert(overrides.end(), {"Pixel-format", "Resolution", "Fps"});
    return switch_section(device_section(c.device), device_entries(c), "Capture-device", overrides,
                          "Input", error);
}

// The entries depend on c.device as well as c.model, because Active is "yes" for a Wiimote. No
// keys are overridden, so an existing section of the same kind is only pointed at.
bool change_model(const ConfigChoice& c, std::string* error) {
    return switch_section(model_section(c.model), model_entries(c), "Model-type", {}, "Model",
                          error);
}

bool ensure_default_profile(std::string* error) {
    // The search goes by Title, not by section name, so a profile titled "Default" in a section of
    // another name is enough.
    owned_str found(ovx_int_find_section("Title", "Default"));
    if (found)
        return true;
    return write_entries("Default", default_profile_entries(), error);
}

std::optional<Device> current_device() {
    const auto section = get("Global", "Input");
    const auto type = section ? get(*section, "Capture-device") : std::nullopt;
    // A device missing from this list is reported as unknown even if its section is valid, so a
    // new enumerator has to be added here too.
    for (Device d : {Device::tir, Device::webcam, Device::webcam_face, Device::wiimote, Device::udp}) {
        ConfigChoice probe;
        probe.device = d;
        if (same_word(type, entry_value(device_entries(probe), "Capture-device")))
            return d;
    }
    return std::nullopt;
}

std::optional<Model> current_model() {
    const auto section = get("Global", "Model");
    const auto type = section ? get(*section, "Model-type") : std::nullopt;
    for (Model m : {Model::cap, Model::clip, Model::single, Model::face, Model::face_landmarks}) {
        ConfigChoice probe;
        probe.model = m;
        if (same_word(type, entry_value(model_entries(probe), "Model-type")))
            return m;
    }
    return std::nullopt;
}

bool back_up(const std::string& file, std::string* error) {
    // A returned string is the reason for failure and null means success.
    owned_str why(ovx_int_prefs_backup(file.c_str()));
    if (!why)
        return true;
    *error = std::string("cannot save a backup: ") + why.get();
    return false;
}

} // namespace ovix_cli
