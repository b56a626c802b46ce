// ovix config init|device|model|profile|get|set|check|keys: the user's configuration file.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "core/prefs/prefs.h"
#include "core/prefs/settings_table.h"
#include "drivers/webcam/capture_mode.h"
#include "tools/ovix/command.h"
#include "tools/ovix/config_edit.h"
#include "tools/ovix/config_template.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/printable.h"
#include "tools/ovix/report.h"
#include "tools/ovix/webcam_modes.h"

namespace ovix_cli {

// Carries out `ovix config`: it turns the words after it into checked reads and edits of the
// user's one preferences file. cmd_config picks the action, and that action parses its own options
// before it looks at the file. Apart from init and keys, the actions then call load_existing,
// which reads the file into the preferences store the ovx_int_ calls share, so no store query may
// come before it. init and switch_part gather their settings in a ConfigChoice, have it checked
// whole, back up an existing file and only then change it. Errors are reported where they are
// found, and the actions hand back the exit status.
const char* const config_help_text =
    "Usage: ovix config init --device tir|webcam|webcam-face|wiimote --model cap|clip|single|face|face-landmarks\n"
    "                        [--id ID] [--force]\n"
    "       ovix config init --device udp [--port N] [--force]\n"
    "       ovix config device tir|webcam|webcam-face|wiimote|udp [--id ID] [--port N]\n"
    "       ovix config model cap|clip|single|face|face-landmarks\n"
    "       ovix config profile TITLE\n"
    "       ovix config get SECTION KEY\n"
    "       ovix config set SECTION KEY VALUE [--force]\n"
    "       ovix config check\n"
    "       ovix config keys\n"
    "\n"
    "init writes a complete, commented ~/.config/ovix/ovix1.conf for the device and head model,\n"
    "with this installation's directory and the Default profile. On an existing file it needs\n"
    "--force, and then keeps every profile and setting it does not own (device, model,\n"
    "PREFIX), after saving the old file as ovix1.conf.bak. A webcam needs --id with its name\n"
    "(see `ovix devices`); when that camera is connected, the capture mode written is one it\n"
    "lists (the first pixel format ovix can read, near 640 x 480 at 30 fps), else none is\n"
    "written and tracking takes the camera's first readable format as it starts. The face\n"
    "model goes with the webcam-face device.\n"
    "--device udp takes poses that other head-tracking software sends in opentrack's UDP format\n"
    "(48 bytes: x, y, z in cm, yaw, pitch, roll in degrees; what `ovix udp` sends) on port N\n"
    "(4242 by default) of 127.0.0.1; set Listen-address in [Udp] to take them from other\n"
    "machines. It needs no --model (the sender measures the pose; a cap is written for the\n"
    "window's sake).\n"
    "device and model switch the device or head model the same way, keeping everything else.\n"
    "profile adds a profile with that title (its values come from Default until set).\n"
    "get prints the value of an entry; SECTION may also be a profile's title.\n"
    "set changes or adds one entry, keeping the rest of the file. Values are checked against\n"
    "the known range of their key; unknown sections and keys are refused unless --force.\n"
    "check lists every problem of the file with its line, and a webcam capture mode (Pixel-format,\n"
    "Resolution, Fps) the connected camera does not list; it exits 1 when there is one.\n"
    "keys lists every known key with its range, unit and default.\n";

namespace {

const char* const help_text = config_help_text;

// The store hands out strings the caller must release with free(), not delete. unique_ptr skips
// the deleter for null, so a null answer ("nothing there") can be wrapped and tested like any
// other.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

bool file_exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // existing, and init without --force will not take its place for a free one. Any failure of
    // the call, not just a missing file, reads as absent.
    return lstat(path.c_str(), &st) == 0;
}

// Parses the options of one action; answers the exit status to stop with, or -1 to go on.
int parse_or_stop(Options& opts, const args_t& args, const char* action, size_t positional) {
    const std::string what = std::string("config ") + action;
    if (!opts.parse(args)) {
        fail(what, opts.error());
        return usage("config", help_text, true);
    }
    // Help is looked at before the arguments are counted, so `ovix config set --help` works
    // without SECTION, KEY and VALUE.
    if (opts.has("help"))
        return usage("config", help_text, false);
    if (opts.positional().size() != positional) {
        // Of several extra words the last is named: with two expected, `get Global Input x y`
        // complains about y.
        fail(what, opts.positional().size() < positional ? "missing argument"
                                                         : "unexpected argument " +
                                                               opts.positional().back());
        return usage("config", help_text, true);
    }
    // An exit status is never negative, so callers tell "stop" from "go on" by testing for >= 0; 0
    // after --help must stop too.
    return -1;
}

// Loads the user's file for a change or a query; answers it, or "" after reporting why not.
std::string load_existing(const std::string& what) {
    const std::string file = config_file();
    if (file.empty()) {
        fail(what, "HOME is not set, so there is no configuration file");
        return {};
    }
    // A missing file is told apart from an unreadable one, since only the first is cured by
    // running init.
    if (!file_exists(file)) {
        fail(what, "there is no " + file + "; create it with `ovix config init`");
        return {};
    }
    // This fills the shared store. The section and key calls made later take no file name and work
    // on what was read here.
    if (!ovx_int_read_prefs(file.c_str(), true)) {
        fail(what, store_error("cannot read " + file));
        return {};
    }
    return file;
}

// The stream is the caller's choice so that get can keep its standard output to the value alone.
void print_warnings(FILE* to) {
    if (owned_str text{ovx_int_review_prefs()})
        std::fprintf(to, "%s", printable(text.get(), true).c_str());
}

// A section by name, or the section of the profile with that title.
std::string resolve_section(const std::string& name) {
    // A real section name wins over a title with the same text. Otherwise, if [Profile1] had the
    // title "Flight", the word Flight would become Profile1 here.
    if (ovx_int_prefs_section_kind(name.c_str()) >= 0)
        return name;
    if (owned_str by_title{ovx_int_find_section("Title", name.c_str())})
        return by_title.get();
    // An unknown name comes back unchanged, so that error messages quote what was typed and `set
    // --force` can write a section that is not there yet.
    return name;
}

// Reports a bad name itself; a caller that gets an empty answer only has to return its failure
// status.
std::optional<Device> device_arg(const std::string& what, const std::string& name) {
    auto d = parse_device(name);
    if (!d)
        fail(what, "unknown device '" + name + "' (tir, webcam, webcam-face, wiimote or udp)");
    return d;
}

std::optional<Model> model_arg(const std::string& what, const std::string& name) {
    auto m = parse_model(name);
    if (!m)
        fail(what, "unknown model '" + name + "' (cap, clip, single, face or face-landmarks)");
    return m;
}

// A Wiimote sees only light sources: its model must carry its own LEDs.
bool fit_model_to_device(const ConfigChoice& c, std::string* error) {
    if (c.device != Device::wiimote)
        return true;
    // The key goes into the section of the model in c, so callers run this after change_model when
    // the model is being switched. With a device switch alone it marks the model the file already
    // uses.
    if (ovx_int_change_key(model_section(c.model), "Active", "yes"))
        return true;
    *error = store_error("cannot mark the model active");
    return false;
}

// Both webcam devices need a camera name and a capture mode, so the code that deals with either
// asks here and not for one of the two.
bool is_webcam(Device d) { return d == Device::webcam || d == Device::webcam_face; }

// A webcam gets a capture mode its camera lists when the camera is connected and the mode in
// the file (current) is none it lists; answers what was taken, for the terminal. A camera
// name no camera here has is warned about, and written all the same: it may be unplugged.
std::string fit_mode_to_camera(ConfigChoice& c, const ovx_webcam::Wish& current, const std::string& what) {
    // For other devices the mode fields of c stay untouched and the empty answer makes print_told
    // print nothing.
    if (!is_webcam(c.device))
        return {};
    // The advice replaces all three mode fields of c together, so this has to run before c is
    // written to the file. The warning goes to standard error at once, while the told text is
    // returned so that it can follow the line reporting success.
    const ModeAdvice a = advise_mode(c.device_id, current, c.device == Device::webcam ? "webcam" : "webcam-face");
    c.pixel_format = a.pixel_format;
    c.resolution = a.resolution;
    c.fps = a.fps;
    if (!a.warning.empty())
        std::fprintf(stderr, "ovix %s: warning: %s.\n", what.c_str(), a.warning.c_str());
    return a.told;
}

// For a webcam given without --id: the names to choose from.
std::string cameras_here(const ConfigChoice& c) {
    // Leaving early here also avoids looking for cameras when the error to be explained has
    // nothing to do with a missing camera name.
    if (!is_webcam(c.device) || !c.device_id.empty())
        return {};
    WebcamCatalog catalog;
    if (!catalog.listed() || catalog.cameras().empty())
        return {};
    // The text is appended directly to the message of check_choice, which is why it brings its own
    // separator and why the other exits return an empty string.
    return "; the cameras here are " + catalog.cameras_text();
}

void print_told(const std::string& told) {
    if (!told.empty())
        std::printf("%s.\n", told.c_str());
}

// --port N into c.port; false after saying why.
bool port_arg(const std::string& what, const Options& opts, ConfigChoice& c) {
    // Without the option c.port keeps the value ConfigChoice starts with, and that is not an
    // error.
    if (!opts.has("port"))
        return true;
    if (!Options::parse_port(*opts.value("port"), &c.port)) {
        fail(what, "--port needs a number from 1 to 65535");
        return false;
    }
    return true;
}

// Checks the whole choice before touching the disk, then takes one of two ways: with no file it
// writes a complete new one from the template, and with a file and --force it edits only the
// entries init owns.
int init(const args_t& args) {
    Options opts({"device", "model", "id", "port"}, {"force"});
    if (int stop = parse_or_stop(opts, args, "init", 0); stop >= 0)
        return stop;
    // The UDP input's sender measures the pose itself: no model to choose.
    const bool udp = opts.has("device") && *opts.value("device") == "udp";
    // udp is recognised from the raw word because this test must know whether a missing --model is
    // an error before the device name has been parsed.
    if (!opts.has("device") || (!opts.has("model") && !udp)) {
        fail("config init", "--device and --model are needed");
        return usage("config", help_text, true);
    }
    auto device = device_arg("config init", *opts.value("device"));
    // For udp without --model this falls back to cap. Both names are parsed before either result
    // is tested, so two wrong names are both reported in one run.
    auto model = model_arg("config init", opts.value("model").value_or("cap"));
    if (!device || !model)
        return 1;
    ConfigChoice choice;
    choice.device = *device;
    choice.model = *model;
    choice.device_id = opts.value("id").value_or("");
    if (!port_arg("config init", opts, choice))
        return 1;
    choice.prefix = program_dir();
    // check_choice answers an empty string when device, model and identifier go together. For a
    // webcam without --id the names of the connected cameras are added to its reason.
    if (std::string why = check_choice(choice); !why.empty())
        return fail("config init", why + cameras_here(choice));
    const std::string file = config_file();
    if (file.empty())
        return fail("config init", "HOME is not set, so there is no configuration directory");

    if (!file_exists(file)) {
        // The empty wish says that no earlier mode exists. The call must precede config_text,
        // which builds the file from the choice this fills in.
        const std::string told = fit_mode_to_camera(choice, {}, "config init");
        // The writer answers null on success and otherwise a text with the reason, so a non-null
        // pointer is the failure case.
        if (owned_str why{ovx_int_prefs_write_file(file.c_str(), config_text(choice).c_str())})
            return fail("config init", why.get());
        std::printf("Wrote %s (device %s, model %s).\n", file.c_str(),
                    device_section(choice.device), model_section(choice.model));
        print_told(told);
        return 0;
    }
    if (!opts.has("force"))
        return fail("config init",
                    file + " exists already. To switch device or model and keep your profiles, "
                           "use `ovix config device ...` or `ovix config model ...`; --force "
                           "does the same for both and saves the old file as ovix1.conf.bak");
    // An existing file: rewrite only what init owns, after a backup.
    if (!ovx_int_read_prefs(file.c_str(), true))
        return fail("config init", store_error("cannot read " + file));
    // The wish is taken from the section of the chosen device, so the file must have been read
    // already and change_device must not have run yet; otherwise the user's own mode could not be
    // weighed against the camera's list.
    const std::string told =
        fit_mode_to_camera(choice, configured_wish(device_section(choice.device)), "config init");
    std::string error;
    // The || chain fixes the order and stops at the first failure. The backup comes first, so
    // nothing is changed when the old file could not be saved; fit_model_to_device comes after
    // change_model because it writes into that model's section.
    if (!back_up(file, &error) || !change_device(choice, &error) ||
        !change_model(choice, &error) || !fit_model_to_device(choice, &error) ||
        !ensure_default_profile(&error))
        return fail("config init", error);
    // Points the file at the directory of the running installation, replacing whatever an earlier
    // one had written.
    if (!ovx_int_change_key("Global", "PREFIX", choice.prefix.c_str()))
        return fail("config init", store_error("cannot write PREFIX"));
    std::printf("Updated %s (device %s, model %s); every profile and other setting kept. The "
                "previous file is %s.bak.\n",
                file.c_str(), device_section(choice.device), model_section(choice.model),
                file.c_str());
    print_told(told);
    return 0;
}

// `config device` and `config model`: one half of init on an existing file.
int switch_part(const args_t& args, bool device_part) {
    // The two actions differ in which half of the choice comes from the command line. The other
    // half is filled from the file, so that check_choice and fit_model_to_device see the complete
    // pair.
    const char* action = device_part ? "device" : "model";
    const std::string what = std::string("config ") + action;
    // `config model` accepts neither --id nor --port, as both belong to a device section.
    Options opts(device_part ? std::set<std::string>{"id", "port"} : std::set<std::string>{}, {});
    if (int stop = parse_or_stop(opts, args, action, 1); stop >= 0)
        return stop;
    const std::string file = load_existing(what);
    if (file.empty())
        return 1;
    ConfigChoice choice;
    choice.prefix = program_dir();
    choice.device_id = opts.value("id").value_or("");
    if (device_part) {
        auto d = device_arg(what, opts.positional()[0]);
        if (!d)
            return 1;
        choice.device = *d;
        if (!port_arg(what, opts, choice))
            return 1;
        // The model in use is kept. Only when the file names none that is known is one picked:
        // face for webcam-face, cap for the rest.
        choice.model = current_model().value_or(*d == Device::webcam_face ? Model::face
                                                                           : Model::cap);
        // A webcam section already in the file keeps its identifier.
        if (choice.device_id.empty() && (*d == Device::webcam || *d == Device::webcam_face)) {
            // The section read is that of the device being switched to, not of the one in use, so
            // going back to a webcam set up earlier needs no --id. A given --id wins, as this is
            // reached only without one.
            owned_str id{ovx_int_get_key(device_section(*d), "Capture-device-id")};
            if (id)
                choice.device_id = id.get();
        }
    } else {
        auto m = model_arg(what, opts.positional()[0]);
        if (!m)
            return 1;
        choice.model = *m;
        // The device is needed here only to judge the new model against it; change_device is not
        // called on this path.
        choice.device = current_device().value_or(Device::tir);
        choice.device_id = "-"; // the device stays as it is; its identifier is not checked here
    }
    // Refuses a pair that does not fit, which can happen when only one half changes. The hint
    // names init because it sets both halves in one step.
    if (std::string why = check_choice(choice); !why.empty())
        return fail(what, why + "; `ovix config init --force --device ... --model ...` "
                                "changes both at once");
    // The placeholder has served its purpose in check_choice and is dropped so that no later step
    // can take it for a camera name.
    if (!device_part)
        choice.device_id.clear();
    const std::string told =
        device_part ? fit_mode_to_camera(choice, configured_wish(device_section(choice.device)), what)
                    : std::string();
    std::string error;
    // As in init, the backup comes before the first change. The Wiimote step runs for both
    // actions, since a new device or a new model can each create a pair that needs it.
    if (!back_up(file, &error) ||
        !(device_part ? change_device(choice, &error) : change_model(choice, &error)) ||
        !fit_model_to_device(choice, &error))
        return fail(what, error);
    std::printf("%s now uses %s [%s]; everything else kept (previous file: %s.bak).\n",
                file.c_str(), device_part ? "device" : "model",
                device_part ? device_section(choice.device) : model_section(choice.model),
                file.c_str());
    print_told(told);
    return 0;
}

int profile(const args_t& args) {
    Options opts({}, {});
    if (int stop = parse_or_stop(opts, args, "profile", 1); stop >= 0)
        return stop;
    const std::string file = load_existing("config profile");
    if (file.empty())
        return 1;
    const std::string& title = opts.positional()[0];
    // The title is checked before it is looked up or stored; a null answer means it can be held.
    if (const char* why = ovx_int_prefs_title_problem(title.c_str()))
        return fail("config profile", "the title '" + printable(title) + "' holds " + why + "; nothing written");
    // Titles serve as section names on the command line, so a second profile with the same title
    // could not be told from the first by resolve_section.
    if (owned_str existing{ovx_int_find_section("Title", title.c_str())})
        return fail("config profile", "there is a profile '" + title + "' already, in section [" +
                                          existing.get() + "]");
    // The store chooses the section name and returns it; null means that nothing was added.
    owned_str section{ovx_int_add_profile(title.c_str())};
    if (!section)
        return fail("config profile", store_error("cannot add the profile"));
    std::printf("Added profile '%s' as section [%s] of %s; it takes Default's values until you "
                "set its own (ovix config set '%s' KEY VALUE).\n",
                title.c_str(), section.get(), file.c_str(), title.c_str());
    return 0;
}

int get(const args_t& args) {
    Options opts({}, {});
    if (int stop = parse_or_stop(opts, args, "get", 2); stop >= 0)
        return stop;
    const std::string file = load_existing("config get");
    if (file.empty())
        return 1;
    // Problems in the file do not stop the query. They go to standard error, so a script reading
    // the output gets only the value.
    print_warnings(stderr);
    const std::string section = resolve_section(opts.positional()[0]);
    const std::string& key = opts.positional()[1];
    owned_str value(ovx_int_get_key(section.c_str(), key.c_str()));
    // Null means that the entry is absent and gives a failure status, with the section shown as
    // resolved, not as typed.
    if (!value)
        return fail("config get", "no entry " + key + " in section [" + section + "] of " + file);
    std::printf("%s\n", printable(value.get()).c_str());
    return 0;
}

std::string range_text(const ovx_setting* s) {
    char range[128];
    ovx_int_setting_describe_range(s, range, sizeof range);
    std::string r = range;
    // The unit is an empty string, not null, for a setting without one. A range text of "0 to 10"
    // with the unit "mm" would come out as "0 to 10 (mm)".
    if (*s->unit != '\0')
        r += std::string(" (") + s->unit + ")";
    return r;
}

// Passes the entry through a row of checks, from what the file can hold to what the device uses,
// and changes the file only after the last. Each refusal returns at once with nothing written.
int set(const args_t& args) {
    Options opts({}, {"force"});
    if (int stop = parse_or_stop(opts, args, "set", 3); stop >= 0)
        return stop;
    const std::string file = load_existing("config set");
    if (file.empty())
        return 1;
    // --force lifts the refusals for unknown sections, unknown keys, unreadable pixel formats and
    // keys the device does not use. It does not lift those for text the file cannot hold, a bad
    // title or a value out of range.
    const bool force = opts.has("force");
    const std::string section = resolve_section(opts.positional()[0]);
    const std::string& key = opts.positional()[1];
    const std::string& value = opts.positional()[2];
    // What the file cannot hold is refused before anything else is looked at, saying why.
    if (const char* why = ovx_int_prefs_value_problem(value.c_str()))
        return fail("config set", "the value '" + printable(value) + "' holds " + why + "; nothing written");
    for (const std::string* name : {&section, &key})
        if (const char* why = ovx_int_prefs_value_problem(name->c_str()))
            return fail("config set", "the name '" + printable(*name) + "' holds " + why + "; nothing written");
    const int kind = ovx_int_prefs_section_kind(section.c_str());
    // row stays null for an unknown section or key. With --force such an entry is then written
    // without the checks against the table, as there is no range to compare with.
    const ovx_setting* row =
        kind >= 0 ? ovx_int_setting_find(static_cast<ovx_section_kind>(kind), key.c_str())
                  : nullptr;
    if (kind < 0 && !force)
        return fail("config set", "there is no device, model or profile section [" + section +
                                      "] in " + file +
                                      " (`ovix config profile TITLE` adds a profile; --force "
                                      "writes the section anyway)");
    if (kind >= 0 && row == nullptr && !force)
        return fail("config set", "[" + section + "] does not use a key '" + key +
                                      "' (`ovix config keys` lists the known ones; --force "
                                      "writes it anyway)");
    // This is asked apart from the table's range check, with the same test `config profile`
    // applies, so a title cannot be changed into one that could not have been added.
    if (kind == OVX_SECTION_PROFILE && key == "Title")
        if (const char* why = ovx_int_prefs_title_problem(value.c_str()))
            return fail("config set", "the title '" + printable(value) + "' holds " + why + "; nothing written");
    if (row != nullptr) {
        char bound[64];
        if (ovx_int_setting_check(row, value.c_str(), bound, sizeof bound) != OVX_VALUE_OK)
            return fail("config set", key + " must be " + range_text(row) + ", not '" + value +
                                          "'; nothing written");
        // The table holds any text for it; only a format ovix converts can work, and a typo
        // would only show as a camera that does not start.
        if (key == "Pixel-format" && !ovx_webcam::names_readable_format(value) && !force)
            return fail("config set", "Pixel-format must be one of " + ovx_webcam::readable_formats_text() +
                                          " (the first four characters count), not '" + value +
                                          "'; nothing written. `ovix devices` lists what the camera "
                                          "offers; without the entry tracking takes its first of those");
        // The section's own Capture-device decides whether the key has an effect. A section that
        // does not name one yet passes, so entries may be set in any order.
        owned_str device{ovx_int_get_key(section.c_str(), "Capture-device")};
        if (kind == OVX_SECTION_DEVICE && device &&
            !ovx_int_setting_applies_to(row, device.get()) && !force)
            return fail("config set", key + " does nothing for a " + device.get() +
                                          " (it applies to " + row->devices +
                                          "); --force writes it anyway");
    }
    // Read before the change because the old value is gone afterwards; it only serves the closing
    // message, where null shows as a new entry.
    owned_str old{ovx_int_get_key(section.c_str(), key.c_str())};
    if (!ovx_int_change_key(section.c_str(), key.c_str(), value.c_str()))
        return fail_with_log("config set", store_error("cannot set " + key + " in section [" +
                                                       section + "] of " + file));
    // The temporary string behind the last c_str() lives until the whole printf call has ended, so
    // the pointer is valid while it is printed.
    std::printf("Set [%s] %s = \"%s\" in %s%s.\n", section.c_str(), key.c_str(), value.c_str(),
                file.c_str(),
                old ? (std::string(" (was \"") + old.get() + "\")").c_str() : " (new entry)");
    return 0;
}

int check(const args_t& args) {
    Options opts({}, {});
    if (int stop = parse_or_stop(opts, args, "check", 0); stop >= 0)
        return stop;
    const std::string file = load_existing("config check");
    if (file.empty())
        return 1;
    owned_str text{ovx_int_review_prefs()};
    std::string note;
    // Two sources are combined: the store's review of the file and the comparison with the
    // connected camera. The note is extra information and does not count as a problem.
    const std::vector<std::string> camera = webcam_mode_problems(file, &note);
    if (!text && camera.empty()) {
        std::printf("%s: no problems found%s.\n", file.c_str(), note.empty() ? "" : ("; " + note).c_str());
        return 0;
    }
    if (text)
        std::printf("%s", printable(text.get(), true).c_str());
    for (const std::string& line : camera)
        std::printf("%s\n", line.c_str());
    if (!note.empty())
        std::printf("Note: %s.\n", note.c_str());
    // Reached when either source found something, so scripts can rely on the status without
    // reading the text.
    return 1;
}

const char* kind_title(ovx_section_kind k) {
    switch (k) {
    case OVX_SECTION_GLOBAL: return "[Global]";
    case OVX_SECTION_DEVICE: return "Device section (named by Global Input)";
    case OVX_SECTION_MODEL: return "Model section (named by Global Model)";
    case OVX_SECTION_PROFILE: return "Profiles ([Default] and those with a Title)";
    }
    // Covers a value outside the four enumerators, so that the function returns a printable string
    // in any case.
    return "";
}

int keys(const args_t& args) {
    Options opts({}, {});
    if (int stop = parse_or_stop(opts, args, "keys", 0); stop >= 0)
        return stop;
    // Section kinds are not negative, so -1 differs from the first row's kind and makes its
    // heading appear.
    int last_kind = -1;
    for (size_t i = 0; i < ovx_int_setting_count(); ++i) {
        const ovx_setting* s = ovx_int_setting_at(i);
        // A heading is printed whenever the kind changes from one row to the next, so rows of one
        // kind must stand together in the table or their heading would be repeated.
        if (s->section != last_kind) {
            std::printf("%s%s\n", last_kind < 0 ? "" : "\n", kind_title(s->section));
            last_kind = s->section;
        }
        // Keys are padded to 28 characters to line up the ranges; a longer key is printed in full
        // and just pushes its range to the right.
        std::printf("  %-28s %s", s->key, range_text(s).c_str());
        if (s->default_value != nullptr)
            std::printf(", default %s", s->default_value);
        if (s->devices != nullptr) {
            std::string devices = s->devices;
            // Turns a list such as "Tir|Webcam" into "Tir, Webcam". The inserted text holds no
            // '|', so each round removes one and the loop ends.
            for (size_t at = devices.find('|'); at != std::string::npos; at = devices.find('|'))
                devices.replace(at, 1, ", ");
            std::printf(", for %s", devices.c_str());
        }
        std::printf("\n      %s\n", s->description);
    }
    return 0;
}

} // namespace

// Maps the first word to its action and passes on the rest. A missing or unknown action prints the
// usage as an error, while a plain request for help does not.
int cmd_config(const args_t& args) {
    if (args.empty()) {
        fail("config", "needs init, device, model, profile, get, set, check or keys");
        return usage("config", help_text, true);
    }
    // The action word is left out so that it is not counted as a positional argument. Taking
    // begin() + 1 relies on the test for empty args above.
    args_t rest(args.begin() + 1, args.end());
    const std::string& action = args[0];
    if (action == "init")
        return init(rest);
    if (action == "device" || action == "model")
        return switch_part(rest, action == "device");
    if (action == "profile")
        return profile(rest);
    if (action == "get")
        return get(rest);
    if (action == "set")
        return set(rest);
    if (action == "check")
        return check(rest);
    if (action == "keys")
        return keys(rest);
    if (action == "--help" || action == "-h" || action == "help")
        return usage("config", help_text, false);
    fail("config", "unknown action '" + action + "'");
    return usage("config", help_text, true);
}

} // namespace ovix_cli
