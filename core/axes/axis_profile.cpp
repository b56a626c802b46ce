// Loading a set of axes from a profile section, creating the "Default" profile when it is
// missing, and releasing a set.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "common/utils/utils.h"
#include "core/axes/axis_internal.h"
#include "core/prefs/prefs.h"

using namespace ovx_axes_detail;

namespace {

constexpr const char* k_default_section = "Default";

struct default_row {
    const char* suffix;
    std::array<const char*, 6> values; // Pitch, Yaw, Roll, Xtranslation, Ytranslation, Ztranslation
};

constexpr std::array<const char*, 6> k_default_prefixes{
    "Pitch", "Yaw", "Roll", "Xtranslation", "Ytranslation", "Ztranslation"};

constexpr std::array<default_row, 9> k_default_profile{{
    {"-enabled", {"Yes", "Yes", "Yes", "Yes", "Yes", "Yes"}},
    {"-inverted", {"No", "No", "No", "No", "No", "No"}},
    {"-deadzone", {"0.0", "0.0", "0.0", "0.0", "0.0", "0.0"}},
    {"-left-curvature", {"0.5", "0.5", "0.5", "0.5", "0.5", "0.5"}},
    {"-right-curvature", {"0.5", "0.5", "0.5", "0.5", "0.5", "0.5"}},
    {"-sensitivity", {"5.000000", "5.000000", "1.500000", "5.000000", "5.000000", "2.000000"}},
    {"-left-limit", {"80.000000", "130.000000", "45.000000", "300.000000", "300.000000", "300.000000"}},
    {"-right-limit", {"80.000000", "130.000000", "45.000000", "300.000000", "300.000000", "1.000000"}},
    {"-filter", {"0.3", "0.3", "0.3", "0.3", "0.3", "0.7"}},
}};

// One write for the whole profile: a missing Default must not cost 55 rewrites of the file.
void write_default_profile()
{
    std::vector<std::string> keys{"Title"};
    std::vector<const char*> values{k_default_section};
    for (std::size_t a = 0; a < k_default_prefixes.size(); ++a) {
        for (const default_row& row : k_default_profile) {
            keys.push_back(std::string(k_default_prefixes[a]) + row.suffix);
            values.push_back(row.values[a]);
        }
    }
    std::vector<const char*> key_ptrs;
    for (const std::string& k : keys) {
        key_ptrs.push_back(k.c_str());
    }
    ovx_int_change_keys(k_default_section, key_ptrs.data(), values.data(), keys.size());
}

// A real from the profile; a key the profile lacks (or holds in a form that does not parse)
// is taken from "Default". Reading never writes: the user's file keeps what they wrote.
bool read_real(const char* section, const std::string& key, float* val)
{
    return ovx_int_get_checked_key_flt(section, key.c_str(), val) ||
           ovx_int_get_checked_key_flt(k_default_section, key.c_str(), val);
}

// Same for a text entry; the result is freed by the caller.
char* read_text(const char* section, const std::string& key)
{
    char* val = ovx_int_get_key(section, key.c_str());
    return val != nullptr ? val : ovx_int_get_key(k_default_section, key.c_str());
}

struct suffix_row {
    axis_fields field;
    const char* suffix;
    bool is_text;
};

constexpr std::array<suffix_row, 16> k_suffixes{{
    {DEADZONE, "-deadzone", false},
    {INVERTED, "-inverted", true},
    {LCURV, "-left-curvature", false},
    {RCURV, "-right-curvature", false},
    {SENSITIVITY, "-sensitivity", false},
    {LMULT, "-left-multiplier", false},
    {RMULT, "-right-multiplier", false},
    {LIMITS, "-limits", false},
    {LLIMIT, "-left-limit", false},
    {RLIMIT, "-right-limit", false},
    {FILTER, "-filter", false},
    {FILTER_TYPE, "-filter-type", true},
    {MIN_CUTOFF, "-min-cutoff", false},
    {BETA, "-beta", false},
    {DERIVATIVE_CUTOFF, "-derivative-cutoff", false},
    // Last: a profile without it stops reading the axis here.
    {ENABLED, "-enabled", true},
}};

void apply_real(axis_def& a, axis_t id, axis_fields field, float v)
{
    switch (field) {
    case DEADZONE: a.curve_defs.dead_zone = v; break;
    case LCURV: a.curve_defs.l_curvature = v; break;
    case RCURV: a.curve_defs.r_curvature = v; break;
    case SENSITIVITY: a.factor = v; break;
    case LMULT:
    case RMULT: a.factor += v * 0.5f; break; // older profiles kept one multiplier per side
    case LIMITS: {
        // Older profiles had one symmetric limit whose value no longer fits the curves.
        const float limit = is_translation(id) ? 300.0f : 90.0f;
        a.l_limit = limit;
        a.r_limit = limit;
        break;
    }
    case LLIMIT: a.l_limit = v; break;
    case RLIMIT: a.r_limit = v; break;
    case FILTER: a.filter_factor = std::min(v, 2.0f); break;
    case MIN_CUTOFF: a.min_cutoff = v; break;
    case BETA: a.beta = v; break;
    case DERIVATIVE_CUTOFF: a.derivative_cutoff = v; break;
    default: break;
    }
}

void load_axis(axis_def& a, axis_t id, const char* section)
{
    a = before_values();
    a.prefix = ovx_int_my_strdup(axis_prefix(id));

    float ff = 0.0f;
    if (read_real(section, "Filter-factor", &ff)) {
        a.filter_factor = std::min(ff, 4.0f);
    }

    for (const suffix_row& row : k_suffixes) {
        const std::string key = std::string(a.prefix) + row.suffix;
        if (row.is_text) {
            char* text = read_text(section, key);
            if (text == nullptr) {
                if (row.field == ENABLED) {
                    break;
                }
                continue;
            }
            a.valid = false;
            if (row.field == INVERTED) {
                a.inverted = strcasecmp(text, "Yes") == 0;
            } else if (row.field == FILTER_TYPE) {
                // An unknown name keeps the classic filter; `ovix config check` names it.
                a.filter_type = strcasecmp(text, "One-euro") == 0 ? OVX_FILTER_ONE_EURO : OVX_FILTER_CLASSIC;
            } else if (strcasecmp(text, "No") == 0) {
                a.enabled = false;
            }
            std::free(text);
            continue;
        }
        float v = 0.0f;
        if (read_real(section, key, &v)) {
            a.valid = false;
            apply_real(a, id, row.field, v);
        }
    }
}

ovx_axes* new_record()
{
    void* mem = ovx_int_my_malloc(sizeof(ovx_axes));
    auto* rec = new (mem) ovx_axes{};
    // An unloaded record answers with these values, never with zeros that look like settings.
    rec->pitch_axis = rec->yaw_axis = rec->roll_axis = before_values();
    rec->tx_axis = rec->ty_axis = rec->tz_axis = before_values();
    return rec;
}

void free_record(ovx_axes* rec)
{
    for (axis_def* a : {&rec->pitch_axis, &rec->yaw_axis, &rec->roll_axis, &rec->tx_axis,
                        &rec->ty_axis, &rec->tz_axis}) {
        std::free(a->prefix);
    }
    std::free(rec->section);
    std::free(rec);
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API void ovx_int_close_axes(ovx_axes_t* axes)
{
    if (axes == nullptr) {
        ovx_int_log_message("Don't pass NULL to ovx_int_close_axes!\n");
        return;
    }
    std::lock_guard<std::mutex> lock(axes_mutex());
    if (*axes == nullptr) {
        return;
    }
    // An unloaded record (its section could not be created) is released as well: it would
    // otherwise leak when the handle is loaded again or closed.
    ovx_int_log_message("Closing axes!\n");
    free_record(*axes);
    *axes = nullptr;
}

OVX_API void ovx_int_init_axes(ovx_axes_t* axes, const char* profile)
{
    if (axes == nullptr) {
        ovx_int_log_message("Don't pass NULL to ovx_int_init_axes!\n");
        return;
    }
    if (profile == nullptr) {
        ovx_int_log_message("Don't pass NULL profile name to ovx_int_init_axes!\n");
        return;
    }
    ovx_int_log_message("Initializing axes for profile '%s'!\n", profile);
    if (*axes != nullptr) {
        ovx_int_close_axes(axes);
    }

    ovx_axes* rec = new_record();
    std::lock_guard<std::mutex> lock(axes_mutex());
    *axes = rec;
    rec->axes_changed_flag = false;
    rec->initialized = false;

    char* default_name = ovx_int_find_section("Title", k_default_section);
    if (default_name != nullptr) {
        std::free(default_name);
    } else {
        ovx_int_log_message("Default profile not existing, creating a new one...\n");
        write_default_profile();
    }

    char* section = ovx_int_find_section("Title", profile);
    if (section == nullptr) {
        ovx_int_log_message("Creating new profile '%s'.\n", profile);
        section = ovx_int_add_profile(profile);
        if (section == nullptr) {
            return;
        }
    }

    load_axis(rec->pitch_axis, PITCH, section);
    load_axis(rec->yaw_axis, YAW, section);
    load_axis(rec->roll_axis, ROLL, section);
    load_axis(rec->tx_axis, TX, section);
    load_axis(rec->ty_axis, TY, section);
    load_axis(rec->tz_axis, TZ, section);
    float rate = 0.0f;
    rec->auto_centre_rate = read_real(section, "Auto-centre-rate", &rate) ? rate : 0.0f;
    rec->section = section;
    rec->initialized = true;
}

OVX_API float ovx_int_get_auto_centre_rate(ovx_axes_t axes)
{
    if (axes == nullptr) {
        return 0.0f;
    }
    std::lock_guard<std::mutex> lock(axes_mutex());
    return axes->initialized ? axes->auto_centre_rate : 0.0f;
}

OVX_API void ovx_int_axes_from_default(ovx_axes_t* axes)
{
    char* kept = nullptr;
    if (axes != nullptr) {
        std::lock_guard<std::mutex> lock(axes_mutex());
        if (*axes != nullptr && (*axes)->section != nullptr) {
            kept = ovx_int_my_strdup((*axes)->section);
        }
    }
    ovx_int_init_axes(axes, k_default_section);
    if (kept == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(axes_mutex());
    if (*axes != nullptr && (*axes)->initialized) {
        // Later changes go to the user's profile, not to "Default".
        std::free((*axes)->section);
        (*axes)->section = kept;
    } else {
        std::free(kept);
    }
}

OVX_EXTERN_C_END
