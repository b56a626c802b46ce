// ovix udp: every new pose as a UDP packet for other head-tracking software (outputs/udp/).
#include <string>

#include "outputs/udp/udp_output.h"
#include "outputs/udp/udp_packet.h"
#include "tools/ovix/command.h"
#include "tools/ovix/options.h"
#include "tools/ovix/output_command.h"
#include "tools/ovix/profile_check.h"
#include "tools/ovix/report.h"
#include "tools/ovix/udp_loop_check.h"

namespace ovix_cli {
namespace {

// Turns the command line into an OutputRun and a UDP sender, then gives both to
// run_output_command, whose result becomes the exit status. Checks run from the plain option
// values to the ones that touch the system: port and seconds, then the target address, then
// opening the sender, then the profile. A syntax error prints the usage as well, while a bad value
// prints only its reason.
const char* const help_text =
    "Usage: ovix udp [--host H] [--port P] [--profile NAME [--create]] [--seconds N]\n"
    "\n"
    "Tracks with ~/.config/ovix/ovix1.conf and sends every new pose to H:P (127.0.0.1:4242 by\n"
    "default) as six little-endian doubles: x, y, z in cm, yaw, pitch, roll in degrees, the\n"
    "input other head-tracking software accepts. Runs until Ctrl-C, or for N seconds.\n"
    "A profile the file lacks is refused, unless --create adds it.\n"
    "\n"
    "Outputs share one tracker: when `ovix joystick`, `ovix wine bridge` or `ovix wine run` runs\n"
    "already (from a shell or the window), the sender takes that tracker's poses (and its\n"
    "profile) instead of opening the camera again, and stops alone; when the first one ends,\n"
    "the sender goes on with a tracker of its own.\n";

} // namespace

int cmd_udp(const args_t& args) {
    Options opts({"host", "port", "profile", "seconds"}, {"create"});
    // An empty error() here means that parsing passed and a positional argument is the problem, so
    // front() has an element to name. This relies on parse() setting an error whenever it fails.
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("udp", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("udp", help_text, true);
    }
    if (opts.has("help"))
        return usage("udp", help_text, false);
    int port = ovx_outputs::default_udp_port;
    if (opts.has("port") && !Options::parse_port(*opts.value("port"), &port))
        return fail("udp", "--port needs a number from 1 to 65535");
    OutputRun run;
    run.what = "udp";
    if (opts.has("seconds") && !Options::parse_seconds(*opts.value("seconds"), &run.seconds))
        return fail("udp", Options::seconds_error("--seconds"));
    const std::string host = opts.value("host").value_or("127.0.0.1");
    // Comes before open(), so a refused target never gets a sender.
    if (std::string loop = udp_loop_problem(host, port); !loop.empty())
        return fail("udp", loop);
    // A host that does not resolve is said before anything starts.
    ovx_outputs::UdpOutput sender(host, port, [](const std::string& m) { fail("udp", m); });
    if (std::string why; !sender.open(&why))
        return fail("udp", why);
    run.profile = opts.value("profile").value_or("Default");
    // Left until the sender is open because --create may add the profile to the configuration
    // file; a bad host or port thus leaves that file alone.
    if (std::string why = check_profile(run.profile, opts.has("create")); !why.empty())
        return fail("udp", why);
    // Other software takes its own centre from the poses it gets.
    run.centre_first = false;
    run.started = [host, port] { return "Sending poses to " + host + " port " + std::to_string(port) + "; Ctrl-C stops."; };
    // The sender is passed by address and lives on this stack frame, so it must outlast the run.
    return run_output_command(run, {&sender});
}

} // namespace ovix_cli
