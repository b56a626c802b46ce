// ovix curves: a plot of a profile's six response curves.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "core/axes/axis.h"
#include "core/prefs/pref_global.h"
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
    "profile's sensitivity, dead zone, curvature and limits applied, and whether translations\n"
    "follow the head's axes (Align-translations). It reads the file and writes nothing to it,\n"
    "but a missing Default profile, which it adds once and says so.\n";

// Cairo draws text as UTF-8: anything else would come out blank or garbled.
bool is_utf8(const std::string& s) {
    // Index of the lead byte of the current sequence; each pass checks one whole sequence and then
    // jumps past it. An empty string passes.
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the sequence length: 0x41 gives 1, 0xC3 gives 2 (0xC3 >> 5
        // is 0x6), 0xE2 gives 3. A stray continuation byte such as 0x80 matches no case and gives
        // 0.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The size test must precede the loop below, which would otherwise read past a sequence
        // cut off at the end. Lead bytes 0xC0 and 0xC1 are refused because they could only encode
        // ASCII in two bytes.
        if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2))
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
                return false;
        i += n;
    }
    return true;
}

} // namespace

// Checks options, name and file before loading anything, then loads the profile into axes, plots
// them and releases them before reporting the result.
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
    if (!is_utf8(profile))
        return fail("curves", "the profile name is not valid UTF-8 text; profile titles in "
                              "ovix1.conf are UTF-8");
    const std::string file = config_file();
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0)
        return fail("curves", "there is no configuration file " + file + "; create it with `ovix config init`");
    if (!ovx_int_read_prefs(file.c_str(), true))
        return fail_with_log("curves", "cannot read " + file);
    // Loading a profile that does not exist would create it: refuse instead.
    char* section = ovx_int_find_section("Title", profile.c_str());
    // Only whether a section was found matters here; the returned string is ours to free, and
    // freeing null is harmless.
    const bool known = section != nullptr;
    std::free(section);
    if (!known && profile != "Default")
        return fail("curves", "there is no profile '" + profile + "' in " + file);
    // Looked up before the axes are loaded, since afterwards a newly added Default could not be
    // told from one that was already there.
    char* default_section = ovx_int_find_section("Title", "Default");
    const bool had_default = default_section != nullptr;
    std::free(default_section);
    ovx_axes_t axes = nullptr;
    ovx_int_init_axes(&axes, profile.c_str());
    if (!had_default)
        std::fprintf(stderr, "Added the missing Default profile (the usual values) to %s.\n",
                     file.c_str());
    std::string error;
    bool ok = axes != nullptr && axes->initialized;
    if (!ok)
        error = "cannot load profile '" + profile + "'";
    else
        ok = plot_curves(axes, profile, ovx_int_do_tr_align(), *opts.value("out"), &error);
    // Runs before the error return so that failure releases the axes too. Only initialized axes go
    // through the close call; otherwise the bare pointer, possibly null, is freed.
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
