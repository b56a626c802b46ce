// ovix measure: the jitter of a head held still, raw and after the profile, the lag the
// profile's filters add in a move, and One Euro settings that bring the jitter under a target.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "core/axes/filter_meter.h"
#include "core/prefs/prefs.h"
#include "server/control/control_fifo.h"
#include "tools/ovix/command.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/profile_check.h"
#include "tools/ovix/report.h"
#include "tools/ovix/tracking_session.h"

namespace ovix_cli {
namespace {

// Collects poses while the user holds still, then works out jitter, lag and suggested filter
// settings from them. Tracking comes first and fills a Hold with matching rows of raw and filtered
// values plus the time and frame span; the session is stopped before the analysis. The analysis
// loads the profile's axes afresh and leaves its results in Figures, which are printed and, with
// --apply, written into a profile. Running trackers are told to reload only after that write has
// succeeded.
const char* const help_text =
    "Usage: ovix measure [--profile NAME] [--seconds N] [--settle S] [--target-angle DEG]\n"
    "                    [--target-mm MM] [--apply PROFILE]\n"
    "\n"
    "Asks you to hold your head still, tracks for N seconds (default 5, after S seconds, default\n"
    "1, in which the filters settle) with the profile (default Default), and prints for each axis\n"
    "the jitter: the standard deviation and the peak-to-peak spread of the raw pose and of the\n"
    "pose after the profile, as an application gets it; and the frame rate. Then the lag the\n"
    "profile's filters add, in ms, at a slow and a fast head speed (10 and 100 degrees a second,\n"
    "20 and 200 mm a second), found by running the profile's own filters over a synthetic move at\n"
    "the measured frame rate and noise (the speeds taken through the response curve's slope at\n"
    "the centre): during a move at constant speed that has lasted half a second, the time by\n"
    "which the filtered output trails the input (how far behind it is, divided by the speed),\n"
    "averaged over the move's second half second. Last, One-euro filter settings that bring each\n"
    "axis's jitter (standard deviation after the profile) under the target, 0.05 degree and 0.1\n"
    "mm unless given, with the least lag; --apply PROFILE writes them into that profile\n"
    "(<Axis>-filter-type One-euro, -min-cutoff, -beta, -derivative-cutoff), and running trackers\n"
    "(a game's) re-read their profile at once.\n";

// Used twice: as the limit for starting the session, and as the slack in the deadline of the
// measuring loop.
constexpr double start_limit_s = 20.0;
constexpr double default_hold_s = 5.0;
// More than this at rest is a move, not jitter.
constexpr double moved_angle = 2.0;
// Angles and translations have separate limits because they differ in unit: a spread of 3 is a
// move in degrees but not in mm.
constexpr double moved_mm = 10.0;

// The whole text must be a number above 0 and at most 1000: "0.05" passes, "5mm" does not. Empty
// text needs its own test, since strtod then stops at the closing null as if all had been read.
// Writing !(v > 0.0) also refuses NaN, and infinity fails the upper bound.
bool parse_positive(const std::string& text, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v > 0.0) || v > 1000.0)
        return false;
    *out = v;
    return true;
}

// The order is pitch, roll, yaw, x, y, z and must stay the same as in output_row, so that a column
// means the same axis in both sets.
std::array<double, 6> raw_row(const pose_t& p)
{
    return {p.raw_pitch, p.raw_roll, p.raw_yaw, p.raw_tx, p.raw_ty, p.raw_tz};
}

std::array<double, 6> output_row(const pose_t& p) { return {p.pitch, p.roll, p.yaw, p.tx, p.ty, p.tz}; }

// The axes of a profile the file holds; null with *error set when it cannot be read.
ovx_axes_t load_profile(const std::string& profile, std::string* error)
{
    // Goes from file to preferences to axes, as the axes are built from the preferences just read.
    // The caller owns what is returned and must close it; on any failure it gets null and a
    // message in *error.
    const std::string file = config_file();
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0) {
        *error = "there is no configuration file " + file + "; create it with `ovix config init`";
        return nullptr;
    }
    if (!ovx_int_read_prefs(file.c_str(), true)) {
        *error = "cannot read " + file;
        return nullptr;
    }
    ovx_axes_t axes = nullptr;
    ovx_int_init_axes(&axes, profile.c_str());
    // Axes that exist but did not initialize are closed here, so a caller never receives a
    // half-loaded set.
    if (axes == nullptr || !axes->initialized) {
        ovx_int_close_axes(&axes);
        *error = "cannot load profile '" + profile + "' from " + file;
        return nullptr;
    }
    return axes;
}

} // namespace

// Everything that can be refused is checked before tracking starts, so a mistyped option or
// profile does not cost the user a measurement.
int cmd_measure(const args_t& args) {
    Options opts({"profile", "seconds", "settle", "target-angle", "target-mm", "apply"}, {});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("measure", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("measure", help_text, true);
    }
    if (opts.has("help"))
        return usage("measure", help_text, false);
    double seconds = default_hold_s;
    if (opts.has("seconds") && !Options::parse_seconds(*opts.value("seconds"), &seconds))
        return fail("measure", Options::seconds_error("--seconds"));
    double settle = 1.0;
    // The text "0" is kept away from parse_seconds and handled just below, as no settling time is
    // a valid wish.
    if (opts.has("settle") && *opts.value("settle") != "0" && !Options::parse_seconds(*opts.value("settle"), &settle))
        return fail("measure", "--settle takes a number of seconds, 0 or more");
    if (opts.has("settle") && *opts.value("settle") == "0")
        settle = 0.0;
    ovx::meter::Targets targets;
    if (opts.has("target-angle") && !parse_positive(*opts.value("target-angle"), &targets.angle))
        return fail("measure", "--target-angle takes a number of degrees above 0, such as 0.05");
    if (opts.has("target-mm") && !parse_positive(*opts.value("target-mm"), &targets.mm))
        return fail("measure", "--target-mm takes a number of mm above 0, such as 0.1");
    const std::string profile = opts.value("profile").value_or("Default");
    if (std::string why = check_profile(profile, false); !why.empty())
        return fail("measure", why);
    const std::optional<std::string> apply_to = opts.value("apply");
    // The target profile is checked now although it is written last; a wrong name would otherwise
    // show up only after the hold.
    if (apply_to)
        if (std::string why = check_profile(*apply_to, false); !why.empty())
            return fail("measure", "--apply: " + why);

    // Installed before the session starts, so that Ctrl-C during the start is also seen by the
    // interrupted() tests.
    catch_interrupts();
    std::printf("Hold your head still, looking at the screen as you play, for %g s...\n", seconds);
    // Without the flush the request could sit in the buffer when the output is a pipe, and appear
    // only after the measurement.
    std::fflush(stdout);
    TrackingSession session;
    std::string error;
    if (!session.start(profile, start_limit_s, &error)) {
        // A start cut short by Ctrl-C also returns false, and it must end with the interrupt
        // status instead of an error message.
        if (TrackingSession::interrupted())
            return interrupted_status;
        return fail_with_log("measure", error);
    }
    using Clock = std::chrono::steady_clock;
    ovx::meter::Hold hold;
    pose_t pose{};
    Clock::time_point first{}, last{};
    std::optional<Clock::time_point> tracking_since;
    uint32_t first_counter = 0, last_counter = 0;
    // Ends the loop even if usable poses never come. With the defaults this is 1 + 5 + 20 = 26 s,
    // which leaves 20 s for the head to be found, because settling starts only at the first usable
    // pose.
    const auto give_up = Clock::now() + std::chrono::duration<double>(settle + seconds + start_limit_s);
    while (!TrackingSession::interrupted() && Clock::now() < give_up) {
        // No pose in this round is normal and the loop tries again; only a failure text from the
        // session ends the command.
        if (!session.next_pose(&pose, 50)) {
            if (!session.failure().empty())
                return fail_with_log("measure", session.failure());
            continue;
        }
        if (pose.held != 0)
            continue; // the tracker was unsure: no measurement of the head
        const Clock::time_point now = Clock::now();
        // Held poses were skipped above, so the settling time counts from the first pose the
        // tracker was sure of.
        if (!tracking_since)
            tracking_since = now;
        // Poses from the settling time are dropped from both sets, so the filters' start does not
        // count as jitter.
        if (now - *tracking_since < std::chrono::duration<double>(settle))
            continue;
        // An empty list marks the first pose that is kept, whose time and counter become the start
        // of the span.
        if (hold.raw.empty()) {
            first = now;
            first_counter = pose.counter;
        }
        last = now;
        last_counter = pose.counter;
        // Raw and filtered values of the same pose are added together, which keeps both lists
        // equally long and row n of each from the same frame.
        hold.raw.push_back(raw_row(pose));
        hold.output.push_back(output_row(pose));
        // Tested after the pose is stored, so the pose that completes the time is part of the
        // measurement.
        if (now - first >= std::chrono::duration<double>(seconds))
            break;
    }
    // Fetched before the session is stopped, to explain further down why too few poses came.
    const std::string news = session.news();
    session.stop();
    if (TrackingSession::interrupted())
        return interrupted_status;
    // Time and frames both run from the first kept pose to the last, so their ratio is a rate over
    // intervals: counters 100 to 250 in 5 s give 150 frames, or 30 a second. With no kept pose
    // both are 0.
    hold.seconds = std::chrono::duration<double>(last - first).count();
    // Taken from the tracker's counter and not from the number of rows, so frames that were held
    // or missed by the loop still count. The unsigned subtraction stays right if the counter wraps
    // round once.
    hold.frames = last_counter - first_counter;
    // With fewer than 10 rows the command stops here, before any figures are computed from them.
    if (hold.raw.size() < 10) {
        std::string why = "only " + std::to_string(hold.raw.size()) +
                          " poses came while you held still: is the camera seeing you?";
        if (!news.empty())
            why += " (" + news + ")";
        return fail_with_log("measure", why);
    }

    ovx_axes_t axes = load_profile(profile, &error);
    if (axes == nullptr)
        return fail_with_log("measure", error);
    const ovx::meter::Figures figures = ovx::meter::measure(axes, hold, ovx::meter::Speeds{}, targets);
    // The axes are needed only for the calculation; the printing and --apply below work from
    // figures.
    ovx_int_close_axes(&axes);
    std::printf("%s", ovx::meter::format(figures).c_str());
    // Judged by the raw pose, because the profile's filters could hide a move. One warning is
    // enough, so the loop stops at the first axis over its limit.
    for (const ovx::meter::AxisFigures& a : figures.axes) {
        const double limit = ovx::meter::is_angle(a.id) ? moved_angle : moved_mm;
        if (a.raw.peak_to_peak > limit) {
            std::printf("\nThe head moved during the measurement (%s by %.1f %s): the figures count that\n"
                        "movement as jitter. Hold still and measure again.\n",
                        ovx::meter::axis_label(a.id), a.raw.peak_to_peak,
                        ovx::meter::is_angle(a.id) ? "degrees" : "mm");
            break;
        }
    }
    if (!apply_to)
        return 0;
    // Loaded anew by name, since the profile to write may differ from the one measured.
    ovx_axes_t target_axes = load_profile(*apply_to, &error);
    if (target_axes == nullptr)
        return fail_with_log("measure", error);
    const bool written = ovx::meter::apply(target_axes, figures);
    // Closed before the result is looked at, so the success and failure paths both release the
    // axes.
    ovx_int_close_axes(&target_axes);
    if (!written)
        return fail_with_log("measure", "could not write the settings into profile '" + *apply_to + "' of " +
                                            config_file() + ": is the disk full or the directory read-only?");
    // Running trackers (a game's) re-read their profile's axis settings at once, as they do
    // when the window's Profiles page changes one.
    std::string control_error;
    // Sent only after a successful write, so that a tracker that reloads finds the new settings.
    // The settings are already stored by then, so a result of 0 or less is not treated as an
    // error; the sentence about running servers is just left out.
    const int reloaded = ovx_control::send(ovx_control::Command::reload, &control_error);
    std::printf("\nWrote the suggested One-euro settings into profile '%s'; tracking started from now on\n"
                "uses them",
                apply_to->c_str());
    if (reloaded > 0)
        std::printf(", and %d running tracking server%s re-read %s profile now.\n", reloaded,
                    reloaded == 1 ? "" : "s", reloaded == 1 ? "its" : "their");
    else
        std::printf(".\n");
    return 0;
}

} // namespace ovix_cli
