// ovix curves: a plot of a profile's six response curves.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "core/axes/axis.h"
#include "core/prefs/prefs.h"
#include "tools/ovix/command.h"
#include "tools/ovix/curve_plot.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/report.h"

namespace ovix_cli {
namespace {

const char* const help_text =
    "Usage: ovix curves [--profile NAME] --out FILE.png|FILE.svg\n"
    "\n"
    "Draws the response curves of the six axes of a profile (Default unless named) from\n"
    "~/.config/ovix/ovix1.conf: the output tracking gives for each head movement, with the\n"
    "profile's sensitivity, dead zone, curvature and limits applied.\n";

} // namespace

int cmd_curves(const args_t& args) {
    Options opts({"profile", "out"}, {});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("curves", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("curves", help_text, true);
    }
    if (opts.has("help"))
        return usage("curves", help_text, false);
    if (!opts.has("out")) {
        fail("curves", "--out FILE is needed");
        return usage("curves", help_text, true);
    }
    const std::string profile = opts.value("profile").value_or("Default");
    const std::string file = config_file();
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0)
        return fail("curves", "there is no configuration file " + file + "; create it with `ovix config init`");
    if (!ovx_int_read_prefs(file.c_str(), true))
        return fail_with_log("curves", "cannot read " + file);
    // Loading a profile that does not exist would create it: refuse instead.
    char* section = ovx_int_find_section("Title", profile.c_str());
    const bool known = section != nullptr;
    std::free(section);
    if (!known && profile != "Default")
        return fail("curves", "there is no profile '" + profile + "' in " + file);
    ovx_axes_t axes = nullptr;
    ovx_int_init_axes(&axes, profile.c_str());
    std::string error;
    bool ok = axes != nullptr && axes->initialized;
    if (!ok)
        error = "cannot load profile '" + profile + "'";
    else
        ok = plot_curves(axes, profile, *opts.value("out"), &error);
    if (axes != nullptr && axes->initialized)
        ovx_int_close_axes(&axes);
    else
        std::free(axes);
    if (!ok)
        return fail_with_log("curves", error);
    std::printf("Wrote %s\n", opts.value("out")->c_str());
    return 0;
}

} // namespace ovix_cli
