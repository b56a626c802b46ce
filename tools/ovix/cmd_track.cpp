// ovix track: the poses an application receives from the user's own configuration.
#include <array>
#include <chrono>
#include <cstdio>

#include "client/ovlib.h"

#include "tools/ovix/command.h"
#include "tools/ovix/profile_check.h"
#include "tools/ovix/options.h"
#include "tools/ovix/pose_format.h"
#include "tools/ovix/report.h"
#include "tools/ovix/tracking_session.h"

namespace ovix_cli {
namespace {

const char* const help_text =
    "Usage: ovix track [--profile NAME [--create]] [--format text|csv|json] [--seconds N]\n"
    "\n"
    "Tracks with ~/.config/ovix/ovix1.conf and prints every new pose, as an application gets\n"
    "it (the profile's curves applied; csv and json add the raw pose and the tracker's\n"
    "confidence, 0 to 100). Angles in degrees, translations in mm. Each line says \"tracking\"\n"
    "while the pose follows the head; when the tracker is not sure of what it sees, the pose\n"
    "holds the last one it trusted, printed once more with \"holding\", until a new pose comes.\n"
    "Runs until Ctrl-C, or for N seconds (a timed run that got no pose ends with status 1 and\n"
    "the reason). The profile defaults to Default;\n"
    "a profile the file lacks is refused, unless --create adds it (with Default's values).\n"
    "Tracking reads the file and writes nothing to it (but --create, or a missing Default).\n";

// A device may take this long to come up (firmware upload of a TrackIR 5).
constexpr double start_limit_s = 20.0;

} // namespace

int cmd_track(const args_t& args) {
    Options opts({"profile", "format", "seconds"}, {"create"});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("track", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("track", help_text, true);
    }
    if (opts.has("help"))
        return usage("track", help_text, false);
    auto format = parse_pose_format(opts.value("format").value_or("text"));
    if (!format)
        return fail("track", "unknown format '" + *opts.value("format") + "' (text, csv or json)");
    double seconds = 0.0;
    if (opts.has("seconds") && !Options::parse_seconds(*opts.value("seconds"), &seconds))
        return fail("track", Options::seconds_error("--seconds"));

    const std::string profile = opts.value("profile").value_or("Default");
    if (std::string why = check_profile(profile, opts.has("create")); !why.empty())
        return fail("track", why);

    catch_interrupts();
    TrackingSession session;
    std::string error;
    if (!session.start(profile, start_limit_s, &error)) {
        if (TrackingSession::interrupted())
            return interrupted_status;
        return fail_with_log("track", error);
    }
    if (std::string h = pose_header(*format); !h.empty())
        std::printf("%s\n", h.c_str());
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    pose_t pose{};
    auto print = [&format, &session](const pose_t& p) {
        std::printf("%s\n", format_pose(*format, p, session.state()).c_str());
        std::fflush(stdout);
    };
    // A hold brings no new pose, so the pose it holds is printed once more, marked holding.
    bool hold_shown = false;
    bool any_pose = false;
    while (!TrackingSession::interrupted() && (seconds == 0.0 || Clock::now() < end)) {
        if (session.next_pose(&pose, 50)) {
            any_pose = true;
            print(pose);
            hold_shown = pose.held != 0;
        } else if (!session.failure().empty()) {
            return fail_with_log("track", session.failure());
        } else if (!hold_shown && ovx_is_holding() == 1 && ovx_get_pose_full(&pose) == 0 && pose.counter != 0 &&
                   pose.held != 0) {
            print(pose);
            hold_shown = true;
        }
    }
    if (TrackingSession::interrupted()) {
        session.stop();
        return interrupted_status;
    }
    // A timed run in which the camera never gave a pose, while the server said why (a Wiimote
    // without its relay, a webcam another program holds), failed like a camera that did not start.
    const std::string news = session.news();
    session.stop();
    if (!any_pose && !news.empty())
    {
        std::array<char, 32> span{};
        std::snprintf(span.data(), span.size(), "%g s", seconds);
        return fail_with_log("track", std::string("no pose in ") + span.data() + ": " + news);
    }
    return 0;
}

} // namespace ovix_cli
