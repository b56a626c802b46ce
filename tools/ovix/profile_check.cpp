/*
 * Decides whether a command may track with a profile: the configuration file must exist and be
 * readable, the profile must be in it or be added on request, and then the configured webcam has
 * its say. The order matters, since the profile and webcam lookups work on the preferences read
 * just before. An empty answer means go ahead.
 */
#include "tools/ovix/profile_check.h"

#include "tools/ovix/printable.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "core/prefs/prefs.h"
#include "tools/ovix/config_edit.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/printable.h"
#include "tools/ovix/webcam_modes.h"

namespace ovix_cli {
namespace {

// Strings handed over by the preferences code are released with free(), on every return path.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

} // namespace

std::string check_profile(const std::string& profile, bool create) {
    const std::string file = config_file();
    struct stat st {};
    if (file.empty() || lstat(file.c_str(), &st) != 0)
        return "there is no configuration file " + file + "; create it with `ovix config init`";
    if (!ovx_int_read_prefs(file.c_str(), true))
        return store_error("cannot read " + file);
    if (profile == "Default" || owned_str(ovx_int_find_section("Title", profile.c_str())))
        return webcam_start_problem();
    if (!create)
        return "there is no profile '" + profile + "' in " + file +
               " (add --create to make it, or `ovix config profile '" + profile + "'`)";
    // The name is tested before anything is added, so a refused one leaves the file as it was.
    if (const char* why = ovx_int_prefs_title_problem(profile.c_str()))
        return "the profile name '" + printable(profile) + "' holds " + why + "; nothing written";
    owned_str section(ovx_int_add_profile(profile.c_str()));
    if (!section)
        return store_error("cannot add profile '" + profile + "' to " + file);
    std::fprintf(stderr, "Added profile '%s' as section [%s] of %s.\n", profile.c_str(),
                 section.get(), file.c_str());
    // A profile just added stays in the file even when the webcam is then refused.
    return webcam_start_problem();
}

} // namespace ovix_cli
