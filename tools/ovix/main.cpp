// ovix: the command-line front of the head tracker. One subcommand per task; each has --help.
#include <cstdio>
#include <cstring>
#include <string>

#include "ovix/version.h"
#include "tools/ovix/command.h"

namespace {

// One row ties a command's name to its function and help line, so dispatch and help cannot
// disagree about which commands exist.
struct Subcommand {
    const char* name;
    // Receives only the arguments after the command's name, and its result becomes the exit status
    // of the process.
    int (*run)(const ovix_cli::args_t&);
    const char* summary;
};

// The order here is the order in the help. A new command needs a row here and a declaration in
// command.h.
constexpr Subcommand subcommands[] = {
    {"demo", ovix_cli::cmd_demo, "track a bundled recording, no camera needed"},
    {"track", ovix_cli::cmd_track, "print the poses an application receives"},
    {"measure", ovix_cli::cmd_measure, "measure jitter and filter lag; suggest filter settings"},
    {"devices", ovix_cli::cmd_devices, "list webcams, TrackIR cameras, the Mote relay and the UDP input's port"},
    {"config", ovix_cli::cmd_config, "write, read and change ~/.config/ovix/ovix1.conf"},
    {"calibrate", ovix_cli::cmd_calibrate, "calibrate camera: find how the camera sits against the screen"},
    {"curves", ovix_cli::cmd_curves, "plot a profile's response curves (PNG or SVG)"},
    {"udp", ovix_cli::cmd_udp, "send poses as UDP packets to other head-tracking software"},
    {"joystick", ovix_cli::cmd_joystick, "a virtual joystick (and mouse look) that follows the head"},
    {"recenter", ovix_cli::cmd_recenter, "take the present head position as the centre"},
    {"pause", ovix_cli::cmd_pause, "pause the tracking of running applications"},
    {"resume", ovix_cli::cmd_resume, "resume the tracking of running applications"},
    {"record", ovix_cli::cmd_record, "record a TrackIR camera's traffic for a bug report"},
    {"wine", ovix_cli::cmd_wine, "head tracking for Windows games under Wine and Proton"},
};

// The caller picks the stream: stdout when help was asked for, stderr when it follows a usage
// error, so that error text stays out of piped output.
void print_help(FILE* out) {
    std::fprintf(out, "Usage: ovix COMMAND [OPTIONS]   (ovix COMMAND --help for its options)\n\n"
                      "Head tracking for Linux. Commands:\n");
    // Names are padded to nine characters, the length of "calibrate"; a longer name would push its
    // summary out of line.
    for (const Subcommand& c : subcommands)
        std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
    std::fprintf(out, "\nOutputs (udp, wine bridge or run, joystick) started meanwhile share one tracker and\n"
                      "stop alone.\n");
    std::fprintf(out, "\nOptions: --help, --version. Problems are logged in ovix00.log .. ovix15.log in\n$XDG_RUNTIME_DIR/ovix (else /tmp/ovix-<uid>); every error names the file to read.\n");
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before argv[1] and argv + 2 are used. A missing command is a usage error and
    // ends with status 2, as an unknown one does.
    if (argc < 2) {
        print_help(stderr);
        return 2;
    }
    const std::string first = argv[1];
    // Only the first argument is tested, so "ovix track --help" goes on to cmd_track with --help
    // in its arguments.
    if (first == "--help" || first == "-h" || first == "help") {
        print_help(stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("ovix %s\n", OVIX_VERSION);
        return 0;
    }
    // With a command alone argc is 2, both pointers are equal and the list is empty.
    ovix_cli::args_t rest(argv + 2, argv + argc);
    // Names must match exactly, including case; abbreviations are not accepted.
    for (const Subcommand& c : subcommands)
        if (first == c.name)
            return c.run(rest);
    std::fprintf(stderr, "ovix: unknown command '%s'\n\n", first.c_str());
    print_help(stderr);
    return 2;
}
