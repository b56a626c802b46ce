// ovix wine setup|run|check|bridge|remove: head tracking for Windows games under Wine and Proton. This
// file only reads the command line; the work is in bridge/ and the bridge's output in outputs/wine/.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/prefix.h"
#include "outputs/wine/record/record_file.h"
#include "outputs/wine/record/user_text.h"
#include "bridge/wine_run.h"
#include "outputs/loop/stop_signals.h"
#include "common/utils/utils.h"
#include "tools/ovix/command.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/report.h"

namespace ovix_cli {
namespace {

// Reads one action and its options, fills the option structs of the bridge code and returns the
// status of the call that does the work. cmd_wine splits off the command after "--", parses the
// rest and picks one do_ function. Those share resolve_prefix, setup_options and record_path, so
// the same options and environment lead every action to the same prefix and record. The helpers
// print their own errors, which is why their callers just return 1.
const char* const help_text =
    "Usage: ovix wine setup [--prefix DIR | --app-id N] [--protocols npclient,freetrack]\n"
    "       ovix wine run [--prefix DIR | --app-id N] [--profile NAME] [--no-helper] -- COMMAND...\n"
    "       ovix wine check [--prefix DIR | --app-id N]\n"
    "       ovix wine bridge [--profile NAME]\n"
    "       ovix wine remove [--prefix DIR | --app-id N]\n"
    "\n"
    "Head tracking for Windows games under Wine or Proton, through the TrackIR (NPClient) and\n"
    "FreeTrack interfaces.\n"
    "  setup   copies ovix's NPClient, FreeTrackClient DLLs and TrackIR.exe into the prefix and\n"
    "          writes the registry values games look for; --protocols leaves one out.\n"
    "  run     sets the prefix up when needed, starts the bridge and TrackIR.exe, runs COMMAND\n"
    "          and ends them when it exits. As a Steam launch option:\n"
    "              ovix wine run -- %command%\n"
    "  check   says line by line what works and what does not, with the command that fixes it.\n"
    "  bridge  only the bridge: hands the poses of the profile to games until Ctrl-C.\n"
    "  remove  undoes setup: takes ovix's DLLs, TrackIR.exe and registry values out of the\n"
    "          prefix, and the bridge record when no bridge runs.\n"
    "\n"
    "The prefix: --prefix DIR (a prefix, or a Steam compatdata directory), --app-id N (a Steam\n"
    "game's Proton prefix, in any Steam library, also of the Flatpak Steam), else\n"
    "STEAM_COMPAT_DATA_PATH, WINEPREFIX, ~/.wine. The Flatpak Steam's launch options cannot\n"
    "reach ovix: `ovix wine check --app-id N` says what to do instead.\n"
    "--record PATH moves the bridge record (default /dev/shm/ovix-<uid>/wine-record; its directory\n"
    "must be yours and closed to others). run starts TrackIR.exe with the Wine of COMMAND;\n"
    "OVIX_WINE names the Wine to use where that is not known (and for setup and remove while a\n"
    "prefix's wineserver runs), else wine or wine64.\n"
    "The bridge shares the tracker of `ovix udp` or `ovix joystick` when one of them runs already\n"
    "(and they share its), so every output gets the same poses from one camera.\n";

// A variable that is set but empty counts as unset, so the installed data directory is used then.
std::string wine_files_dir() {
    if (const char* over = std::getenv("OVIX_WINE_DIR"); over != nullptr && *over != '\0')
        return over;
    return data_file("wine");
}

// The option wins over the environment variable, and that over the default. An empty result means
// there is no usable record, and callers must stop on it.
std::string record_path(const Options& o) {
    if (auto r = o.value("record"))
        return *r;
    if (const char* env = std::getenv("OVIX_WINE_RECORD"); env != nullptr && *env != '\0')
        return env;
    std::string note;
    const std::string path = ovx_bridge::default_record_path(&note);
    if (!note.empty()) {
        // A note without a path is the reason for failing; a note with a path is only a warning,
        // and the action goes on with that path.
        if (path.empty())
            fail("wine", note);
        else
            std::fprintf(stderr, "ovix wine: %s\n", note.c_str());
        ovx_int_log_message("Wine bridge: %s\n", note.c_str());
    }
    return path;
}

// Besides the prefix, this rebuilds the option that selected it, quoted for the shell, so that
// printed commands can be pasted back. With both options given, --prefix is the one repeated; with
// neither, the text is empty.
bool resolve_prefix(const Options& o, ovx_bridge::Prefix* p, std::string* prefix_option) {
    std::string why;
    const std::string dir = o.value("prefix").value_or("");
    const std::string app = o.value("app-id").value_or("");
    // Only digits pass: "12x" is refused here, while an empty value counts as no --app-id.
    if (!app.empty() && app.find_first_not_of("0123456789") != std::string::npos) {
        fail("wine", "--app-id takes the Steam app's number, not '" + app + "'");
        return false;
    }
    *p = ovx_bridge::find_prefix(dir, app, &why);
    if (p->dir.empty()) {
        fail("wine", why);
        return false;
    }
    *prefix_option = !dir.empty() ? "--prefix " + ovx_bridge::shell_quote(dir) : !app.empty() ? "--app-id " + app : "";
    return true;
}

// Shared by setup, remove and run. Without --protocols the protocol switches keep the defaults of
// SetupOptions.
bool setup_options(const Options& o, ovx_bridge::SetupOptions* s) {
    s->files_dir = wine_files_dir();
    s->record_path = record_path(o);
    if (s->record_path.empty())
        return false; // record_path said why
    if (const char* w = std::getenv("OVIX_WINE"); w != nullptr)
        s->wine = w;
    if (auto list = o.value("protocols")) {
        // Both go off first, so the list alone decides what is on.
        s->npclient = s->freetrack = false;
        std::string rest = *list + ",";
        // The added comma ends the last word like the others: "npclient,freetrack" gets commas at
        // 8 and 18, which gives the words starting at 0 and 9. Empty words between commas are
        // skipped.
        for (std::size_t at = 0, comma; (comma = rest.find(',', at)) != std::string::npos; at = comma + 1) {
            const std::string word = rest.substr(at, comma - at);
            if (word == "npclient" || word == "trackir")
                s->npclient = true;
            else if (word == "freetrack")
                s->freetrack = true;
            else if (!word.empty()) {
                fail("wine setup", "unknown protocol '" + word + "' (use npclient, freetrack or both)");
                return false;
            }
        }
        // Reached with an empty list or one of commas only, which would otherwise set up nothing.
        if (!s->npclient && !s->freetrack) {
            fail("wine setup", "--protocols names no protocol (use npclient, freetrack or both)");
            return false;
        }
    }
    return true;
}

// Flushed line by line, since stdout into a pipe is buffered in blocks and a message about a wait
// would show up only after it.
void print_line(const std::string& s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

int do_setup(const Options& o) {
    ovx_bridge::Prefix p;
    std::string prefix_option, error;
    ovx_bridge::SetupOptions s;
    if (!resolve_prefix(o, &p, &prefix_option) || !setup_options(o, &s))
        return 1;
    // No user.reg while a wineserver runs means the prefix is still being created. The notice has
    // to come before setup_prefix, which may block for that time.
    if (access((p.dir + "/user.reg").c_str(), F_OK) != 0 && ovx_bridge::wineserver_running(p.dir))
        print_line("waiting for the new prefix's wineserver to write its registry (up to " +
                   std::to_string(s.creation_wait_ms / 1000) + " s)");
    std::vector<std::string> log;
    if (!ovx_bridge::setup_prefix(p, s, &log, &error))
        return fail("wine setup", error);
    for (const std::string& l : log)
        print_line(l);
    print_line("prefix " + p.dir + " is set up; check it with `ovix wine check" +
               (prefix_option.empty() ? "" : " " + prefix_option) + "`");
    return 0;
}

int do_remove(const Options& o) {
    ovx_bridge::Prefix p;
    std::string prefix_option, error;
    ovx_bridge::SetupOptions s;
    if (!resolve_prefix(o, &p, &prefix_option) || !setup_options(o, &s))
        return 1;
    std::vector<std::string> log;
    const bool ok = ovx_bridge::remove_from_prefix(p, s, &log, &error);
    // Printed before the result is looked at, so a removal that fails halfway still shows the
    // steps it logged; setup shows its log only on success.
    for (const std::string& l : log)
        print_line(l);
    if (!ok)
        return fail("wine remove", error);
    print_line("ovix is removed from the prefix " + p.dir);
    return 0;
}

// Exits with 1 as soon as one line is a problem, so scripts can test the status. It skips
// setup_options, so --protocols has no effect here.
int do_check(const Options& o) {
    ovx_bridge::Prefix p;
    std::string prefix_option;
    if (!resolve_prefix(o, &p, &prefix_option))
        return 1;
    ovx_bridge::CheckOptions c;
    c.record_path = record_path(o);
    if (c.record_path.empty())
        return 1;
    c.prefix_option = prefix_option;
    c.files_dir = wine_files_dir();
    int problems = 0;
    for (const ovx_bridge::CheckLine& l : ovx_bridge::check_prefix(p, c)) {
        // Both tags are seven characters wide, which lines up the texts and the fix line's indent
        // of eight.
        std::printf("%s %s\n", l.ok ? "ok     " : "PROBLEM", l.text.c_str());
        if (!l.ok) {
            ++problems;
            if (!l.fix.empty())
                std::printf("        fix: %s\n", l.fix.c_str());
        }
    }
    // The first format has no conversion, so printf ignores the extra argument.
    std::printf(problems == 0 ? "everything is in place\n" : "%d problem(s)\n", problems);
    return problems == 0 ? 0 : 1;
}

// Needs no prefix: the bridge is tied to a record path and a profile only.
int do_bridge(const Options& o) {
    ovx_outputs::WineBridgeOptions b;
    b.profile = o.value("profile").value_or("Default");
    b.record_path = record_path(o);
    if (b.record_path.empty())
        return 1;
    // Has to precede the bridge, so that a Ctrl-C during its start already reaches the stop flag.
    ovx_outputs::stop_on_signals();
    return ovx_outputs::run_wine_bridge(b, ovx_outputs::stop_flag(),
                                  [](const std::string& m) { print_line("ovix wine: " + m); });
}

int do_run(const Options& o, const std::vector<std::string>& command) {
    if (command.empty())
        return fail("wine run", "no command to run: ovix wine run [OPTIONS] -- COMMAND... (Steam: ovix wine run -- %command%)");
    ovx_bridge::RunOptions r;
    std::string prefix_option;
    if (!resolve_prefix(o, &r.prefix, &prefix_option) || !setup_options(o, &r.setup))
        return 1;
    r.bridge.profile = o.value("profile").value_or("Default");
    // The bridge must use the very record that setup was given, so the path is copied instead of
    // worked out again, which could also print its note twice.
    r.bridge.record_path = r.setup.record_path;
    r.helper = !o.has("no-helper");
    // Messages go to stderr, which leaves stdout to the command's own output.
    return ovx_bridge::run_with_bridge(r, command, [](const std::string& m) {
        std::fprintf(stderr, "ovix wine: %s\n", m.c_str());
    });
}

} // namespace

// Splits before parsing, so that options of the game's command are not taken for ovix's own.
int cmd_wine(const args_t& all) {
    args_t args = all, command;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == "--") {
            // Only the first "--" splits: "run --no-helper -- env -- game" gives the arguments
            // "run --no-helper" and the command "env -- game".
            args.assign(all.begin(), all.begin() + long(i));
            command.assign(all.begin() + long(i) + 1, all.end());
            break;
        }
    Options o({"prefix", "app-id", "protocols", "profile", "record"}, {"no-helper"});
    if (!o.parse(args)) {
        fail("wine", o.error());
        return usage("wine", help_text, true);
    }
    if (o.has("help"))
        return usage("wine", help_text, false);
    // Exactly one action word is accepted; a command written without "--" adds positional words
    // and ends here with the usage.
    if (o.positional().size() != 1)
        return usage("wine", help_text, true);
    const std::string what = o.positional()[0];
    if (what == "setup")
        return do_setup(o);
    if (what == "check")
        return do_check(o);
    if (what == "bridge")
        return do_bridge(o);
    if (what == "run")
        return do_run(o, command);
    if (what == "remove")
        return do_remove(o);
    fail("wine", "unknown action '" + what + "' (setup, run, check, bridge or remove)");
    return 2;
}

} // namespace ovix_cli
