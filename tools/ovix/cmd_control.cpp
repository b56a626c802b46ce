// ovix recenter | pause | resume: steer the tracking that running applications started.
#include <cstdio>

#include "server/control/control_fifo.h"
#include "tools/ovix/command.h"
#include "tools/ovix/options.h"
#include "tools/ovix/report.h"

namespace ovix_cli {
namespace {

const char* const help_text =
    "Usage: ovix recenter | ovix pause | ovix resume\n"
    "\n"
    "recenter takes the head's present position as the new centre, pause stops tracking\n"
    "(the camera is switched off) and resume starts it again, in every tracking server of\n"
    "this user that runs, whichever application started it.\n";

// Shared body of the three commands, which differ only in the word and the command value they
// pass. The word also names the command in errors, usage and the success message.
int control(const char* what, ovx_control::Command cmd, const args_t& args) {
    Options opts({}, {});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail(what, opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage(what, help_text, true);
    }
    // Tested only after the argument check, so a stray word that the parser hands over ends in the
    // error above even when help was asked for too.
    if (opts.has("help"))
        return usage(what, help_text, false);
    std::string error;
    int reached = ovx_control::send(cmd, &error);
    // Two outcomes end in failure: a negative count means the send itself failed and error holds
    // the reason, while zero means it reached no server.
    if (reached < 0)
        return fail(what, error);
    if (reached == 0)
        return fail(what, "no tracking server is running (start an application that tracks, or `ovix track`)");
    // The count picks the plural: 1 prints "1 tracking server", 2 prints "2 tracking servers".
    std::printf("Sent %s to %d tracking server%s.\n", what, reached, reached == 1 ? "" : "s");
    return 0;
}

} // namespace

int cmd_recenter(const args_t& args) { return control("recenter", ovx_control::Command::recenter, args); }
int cmd_pause(const args_t& args) { return control("pause", ovx_control::Command::pause, args); }
int cmd_resume(const args_t& args) { return control("resume", ovx_control::Command::resume, args); }

} // namespace ovix_cli
