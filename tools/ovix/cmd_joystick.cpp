// ovix joystick: a virtual joystick (and, asked for, mouse look) that follows the head, for
// Linux games that take head look from a joystick axis or the mouse.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/utils/utils.h"
#include "outputs/joystick/joystick_output.h"
#include "outputs/joystick/mouse_look.h"
#include "tools/ovix/command.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/profile_check.h"
#include "tools/ovix/output_command.h"
#include "tools/ovix/profile_limits.h"
#include "tools/ovix/report.h"

namespace ovix_cli {
namespace {

// Sets up a run that feeds head poses to a virtual joystick and, on request, a virtual mouse. The
// options are checked first, then the profile and its limits are read, and only then are the
// output objects built. They are passed as a list of Output pointers, with the profile and
// duration, to run_output_command, whose result is the exit status. While it runs, the joystick
// can ask a watcher for changed limits.
const char* const help_text =
    "Usage: ovix joystick [--mouse [--gain G]] [--profile NAME [--create]] [--seconds N]\n"
    "\n"
    "Tracks with ~/.config/ovix/ovix1.conf and moves the six axes of a virtual joystick,\n"
    "\"ovix head tracker\", with every new pose: X yaw, Y pitch, Z roll, RX, RY and RZ the\n"
    "x, y and z translations, positive to the right, down and back. Each axis is at full\n"
    "deflection at the profile's limit on its side (the limits `ovix curves` draws, followed\n"
    "when they change), centred at rest and when tracking stops.\n"
    "--mouse also moves the pointer of a virtual mouse, \"ovix mouse look\", by the change of\n"
    "yaw and pitch, G counts per degree (30 by default), for games that look around with the\n"
    "mouse; it stops at once while tracking is paused (`ovix pause`) and while the tracker\n"
    "holds the pose.\n"
    "The devices are made through /dev/uinput: the udev rule\n"
    "/usr/lib/udev/rules.d/60-ovix-uinput.rules of the package gives the user at the seat\n"
    "access to it (`sudo modprobe uinput` loads it where it is missing). `evtest` shows the\n"
    "devices and their events. Runs until Ctrl-C, or for N seconds. A profile the file lacks\n"
    "is refused, unless --create adds it.\n";

using ovx_outputs::Output;

// Accepts a whole number text only: "2.5" passes, "30x" fails because strtod stops at the x. errno
// is cleared first since strtod reports overflow through it and never resets it; isfinite rejects
// "inf" and "nan". On failure *out keeps its old value.
bool parse_gain(const std::string& text, double* out) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v <= 0.0 ||
        v > ovx_outputs::mouse_look_max_gain)
        return false;
    *out = v;
    return true;
}

} // namespace

// The locals built here are used by pointer and reference during the run, so they must stay alive
// until run_output_command returns.
int cmd_joystick(const args_t& args) {
    Options opts({"profile", "seconds", "gain"}, {"create", "mouse"});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("joystick", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("joystick", help_text, true);
    }
    if (opts.has("help"))
        return usage("joystick", help_text, false);
    double seconds = 0.0;
    if (opts.has("seconds") && !Options::parse_seconds(*opts.value("seconds"), &seconds))
        return fail("joystick", Options::seconds_error("--seconds"));
    double gain = ovx_outputs::mouse_look_default_gain;
    // Checked before the value is parsed, so a gain without a mouse is refused even when the
    // number is good.
    if (opts.has("gain") && !opts.has("mouse"))
        return fail("joystick", "--gain sets the speed of mouse look: give --mouse with it");
    if (opts.has("gain") && !parse_gain(*opts.value("gain"), &gain))
        return fail("joystick", "--gain needs a number of pointer counts per degree above 0, at most 1000");

    const std::string profile = opts.value("profile").value_or("Default");
    // An empty string means the profile can be used; otherwise it is the reason to print.
    if (std::string why = check_profile(profile, opts.has("create")); !why.empty())
        return fail("joystick", why);
    ovx_outputs::ProfileLimits limits{};
    // The joystick is constructed with these limits, so failing to read them ends the command
    // before any output exists.
    if (std::string error; !read_profile_limits(profile, &limits, &error))
        return fail_with_log("joystick", error);

    // A curve tuned in the window while the game runs changes the scale too.
    ProfileLimitsWatcher watcher(config_file(), profile);
    // The callback holds a reference to watcher, which therefore has to be declared before the
    // joystick and so is destroyed after it.
    ovx_outputs::JoystickOutput joystick(limits, [&](ovx_outputs::ProfileLimits* l) { return watcher.changed(l); });
    ovx_outputs::MouseLookOutput mouse(gain);
    // The list does not own its entries. The mouse object is always constructed, but it takes part
    // only when its address is added here.
    std::vector<Output*> outputs{&joystick};
    if (opts.has("mouse"))
        outputs.push_back(&mouse);
    OutputRun run;
    run.what = "joystick";
    run.profile = profile;
    run.seconds = seconds;
    // libevdev may not know the node the kernel made; then the name alone tells it in evtest.
    auto node = [](const std::string& devnode) { return devnode.empty() ? std::string() : " is " + devnode; };
    // The text is put together when this is called, not now, so devnode() is asked at that moment.
    // The mouse is mentioned only if it is in the list.
    run.started = [&] {
        std::string text = std::string("Joystick \"") + ovx_outputs::joystick_device_name + "\"" + node(joystick.devnode());
        if (opts.has("mouse")) {
            char gain_text[32];
            // %g drops needless zeros: 30 prints as "30" and 2.5 as "2.5".
            std::snprintf(gain_text, sizeof gain_text, "%g", gain);
            text += std::string(", mouse look \"") + ovx_outputs::mouse_look_device_name + "\"" +
                    node(mouse.devnode()) + " (" + gain_text + " counts per degree)";
        }
        return text + "; Ctrl-C stops.";
    };
    return run_output_command(run, outputs);
}

} // namespace ovix_cli
