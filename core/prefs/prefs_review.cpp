/*
 * Compares a parsed document with the settings table and collects warnings without changing the
 * document. review starts from the parser's own warnings, checks the two references in Global,
 * then walks the sections. section_kind decides which rows of the table a section's keys are
 * looked up in, and each key found there has its value, path and device tested in turn.
 */
#include "core/prefs/prefs_review.h"

#include <strings.h>
#include <sys/stat.h>

namespace ovx::prefs {
namespace {

const char* kind_name(int kind) {
    switch (kind) {
    case OVX_SECTION_GLOBAL: return "the global section";
    case OVX_SECTION_DEVICE: return "a device section";
    case OVX_SECTION_MODEL: return "a model section";
    case OVX_SECTION_PROFILE: return "a profile";
    }
    return "an unknown section";
}

// The unit is added here for single numbers only, giving "30..253 brightness level" for Threshold;
// the table's text for a size already says pixels.
std::string range_of(const ovx_setting* s) {
    char buf[128];
    ovx_int_setting_describe_range(s, buf, sizeof buf);
    std::string r = buf;
    if (s->unit != nullptr && *s->unit != '\0' &&
        (s->type == OVX_SETTING_INT || s->type == OVX_SETTING_REAL))
        r += std::string(" ") + s->unit;
    return r;
}

// Takes the pointer from doc.get as it comes: a missing entry names no section.
bool names(const std::string* value, const std::string& section) {
    return value != nullptr && *value == section;
}

} // namespace

// The first match wins, so a section holding both Capture-device and Title counts as a device
// section.
int section_kind(const PrefsDocument& doc, const std::string& section) {
    if (!doc.has_section(section))
        return -1;
    if (section == "Global")
        return OVX_SECTION_GLOBAL;
    // A section that Input names is a device section even without Capture-device, so its keys are
    // still checked against the device rows.
    if (names(doc.get("Global", "Input"), section) || doc.get(section, "Capture-device"))
        return OVX_SECTION_DEVICE;
    if (names(doc.get("Global", "Model"), section) || doc.get(section, "Model-type"))
        return OVX_SECTION_MODEL;
    if (section == "Default" || doc.get(section, "Title"))
        return OVX_SECTION_PROFILE;
    return -1;
}

std::vector<PrefsDocument::Warning> review(const PrefsDocument& doc) {
    std::vector<PrefsDocument::Warning> out = doc.warnings();
    auto add = [&](int line, std::string text) { out.push_back({line, std::move(text)}); };

    for (const char* ref : {"Input", "Model"}) {
        const std::string* target = doc.get("Global", ref);
        if (target == nullptr)
            add(doc.header_line("Global"), std::string("[Global] has no ") + ref + " entry");
        else if (!doc.has_section(*target))
            add(doc.line_of("Global", ref), std::string("[Global] ") + ref + " names section [" +
                                                *target + "], which the file lacks");
    }

    for (const std::string& section : doc.sections()) {
        const int kind = section_kind(doc, section);
        if (kind < 0) {
            add(doc.header_line(section),
                "section [" + section + "] is neither Global, a device, a model nor a profile "
                "(profiles have a Title)");
            // Without a kind there are no rows to compare with, so one warning stands for the
            // whole section.
            continue;
        }
        // Stays null for other kinds and for a device section without Capture-device; the device
        // test at the end of the loop is then skipped.
        const std::string* device = kind == OVX_SECTION_DEVICE
                                        ? doc.get(section, "Capture-device")
                                        : nullptr;
        for (const std::string& key : doc.keys_of(section)) {
            const int line = doc.line_of(section, key);
            // The lookup is limited to this kind, so a device key such as Threshold is reported as
            // unknown inside a profile.
            const ovx_setting* s =
                ovx_int_setting_find(static_cast<ovx_section_kind>(kind), key.c_str());
            if (s == nullptr) {
                add(line, "unknown key '" + key + "' in [" + section + "] (" + kind_name(kind) +
                              "); nothing reads it");
                continue;
            }
            const std::string& value = *doc.get(section, key);
            char bound[64];
            switch (ovx_int_setting_check(s, value.c_str(), bound, sizeof bound)) {
            case OVX_VALUE_OK:
                break;
            case OVX_VALUE_CLAMPED:
                add(line, key + " = " + value + " in [" + section + "] is outside " + range_of(s) +
                              "; tracking uses " + bound);
                break;
            case OVX_VALUE_INVALID:
                add(line, key + " = \"" + value + "\" in [" + section + "] is not " +
                              range_of(s) + "; tracking ignores it" +
                              (kind == OVX_SECTION_PROFILE ? " and uses Default's" : ""));
                break;
            }
            // A file or directory named but not there: tracking would fail at start (a
            // landmark model), or look elsewhere (a cascade, the installation).
            struct stat st {};
            // An empty path has already been reported as invalid by the switch, so it is not
            // looked up here.
            if (s->type == OVX_SETTING_PATH && !value.empty() && stat(value.c_str(), &st) != 0)
                add(line, key + " in [" + section + "] names '" + value + "', which does not exist");
            // Independent of the value's verdict: one entry can be out of range and also useless
            // for the device.
            if (device != nullptr && !ovx_int_setting_applies_to(s, device->c_str()))
                add(line, key + " in [" + section + "] does nothing for a " + *device +
                              " (it applies to " + s->devices + ")");
        }
    }
    return out;
}

} // namespace ovx::prefs
