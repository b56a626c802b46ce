// ovix config init|get|set: the user's configuration file.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "core/prefs/prefs.h"
#include "tools/ovix/atomic_file.h"
#include "tools/ovix/command.h"
#include "tools/ovix/config_template.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/report.h"

namespace ovix_cli {
namespace {

const char* const help_text =
    "Usage: ovix config init --device tir|webcam|webcam-face|wiimote --model cap|clip|single|face\n"
    "                        [--id ID] [--force]\n"
    "       ovix config get SECTION KEY\n"
    "       ovix config set SECTION KEY VALUE\n"
    "\n"
    "init writes a complete, commented ~/.config/ovix/ovix1.conf for the device and head model,\n"
    "with this installation's directory and the Default profile. It never replaces an existing\n"
    "file unless --force is given. A webcam needs --id with its name (see `ovix devices`); the\n"
    "face model goes with the webcam-face device.\n"
    "get prints the value of an entry; set changes or adds one, keeping the rest of the file.\n";

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_str = std::unique_ptr<char, FreeDeleter>;

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

int init(const args_t& args) {
    Options opts({"device", "model", "id"}, {"force"});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("config init", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("config", help_text, true);
    }
    if (opts.has("help"))
        return usage("config", help_text, false);
    if (!opts.has("device") || !opts.has("model")) {
        fail("config init", "--device and --model are needed");
        return usage("config", help_text, true);
    }
    ConfigChoice choice;
    auto device = parse_device(*opts.value("device"));
    auto model = parse_model(*opts.value("model"));
    if (!device)
        return fail("config init", "unknown device '" + *opts.value("device") + "' (tir, webcam, webcam-face or wiimote)");
    if (!model)
        return fail("config init", "unknown model '" + *opts.value("model") + "' (cap, clip, single or face)");
    choice.device = *device;
    choice.model = *model;
    choice.device_id = opts.value("id").value_or("");
    choice.prefix = program_dir();
    if (std::string why = check_choice(choice); !why.empty())
        return fail("config init", why);
    std::string file = config_file();
    if (file.empty())
        return fail("config init", "HOME is not set, so there is no configuration directory");
    if (file_exists(file) && !opts.has("force"))
        return fail("config init", file + " exists already; add --force to replace it");
    std::string error;
    if (!write_file_atomically(file, config_text(choice), !opts.has("force"), &error))
        return fail("config init", error);
    std::printf("Wrote %s (device %s, model %s).\n", file.c_str(), device_section(choice.device),
                model_section(choice.model));
    return 0;
}

int get(const args_t& args) {
    Options opts({}, {});
    if (!opts.parse(args) || (!opts.has("help") && opts.positional().size() != 2)) {
        fail("config get", opts.error().empty() ? "needs SECTION and KEY" : opts.error());
        return usage("config", help_text, true);
    }
    if (opts.has("help"))
        return usage("config", help_text, false);
    std::string file = config_file();
    if (file.empty())
        return fail("config get", "HOME is not set, so there is no configuration file");
    if (!file_exists(file))
        return fail("config get", "there is no " + file + "; create it with `ovix config init`");
    if (!ovx_int_read_prefs(file.c_str(), true))
        return fail_with_log("config get", "cannot read " + file);
    const std::string& section = opts.positional()[0];
    const std::string& key = opts.positional()[1];
    owned_str value(ovx_int_get_key(section.c_str(), key.c_str()));
    if (!value)
        return fail("config get", "no entry " + key + " in section [" + section + "] of " + file);
    std::printf("%s\n", value.get());
    return 0;
}

int set(const args_t& args) {
    Options opts({}, {});
    if (!opts.parse(args) || (!opts.has("help") && opts.positional().size() != 3)) {
        fail("config set", opts.error().empty() ? "needs SECTION, KEY and VALUE" : opts.error());
        return usage("config", help_text, true);
    }
    if (opts.has("help"))
        return usage("config", help_text, false);
    std::string file = config_file();
    if (file.empty())
        return fail("config set", "HOME is not set, so there is no configuration file");
    if (file_exists(file) && !ovx_int_read_prefs(file.c_str(), true))
        return fail_with_log("config set", "cannot read " + file);
    const auto& p = opts.positional();
    if (!ovx_int_change_key(p[0].c_str(), p[1].c_str(), p[2].c_str()))
        return fail_with_log("config set", "cannot set " + p[1] + " in section [" + p[0] + "] of " + file);
    return 0;
}

} // namespace

int cmd_config(const args_t& args) {
    if (args.empty()) {
        fail("config", "needs init, get or set");
        return usage("config", help_text, true);
    }
    args_t rest(args.begin() + 1, args.end());
    if (args[0] == "init")
        return init(rest);
    if (args[0] == "get")
        return get(rest);
    if (args[0] == "set")
        return set(rest);
    if (args[0] == "--help" || args[0] == "help")
        return usage("config", help_text, false);
    fail("config", "unknown action '" + args[0] + "'");
    return usage("config", help_text, true);
}

} // namespace ovix_cli
