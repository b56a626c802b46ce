// ovix calibrate camera: where the camera sits against the screen, found from slow turns of the
// head and written into the Global section.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/pose/camera_fit.h"
#include "core/prefs/prefs.h"
#include "core/prefs/settings_table.h"
#include "core/tracking/tracking.h"
#include "tools/ovix/command.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/profile_check.h"
#include "tools/ovix/report.h"
#include "tools/ovix/tracking_session.h"

namespace ovix_cli {
namespace {

// Samples raw head angles from a live tracking session, fits the camera's placement to them and
// stores two angles. cmd_calibrate sorts out usage and hands over to calibrate_camera, which runs
// strictly in order: load the preferences, note the configured placement, track, stop, fit, check,
// reload, write. The preference calls take no handle, so they depend on the last
// ovx_int_read_prefs. Each failure before ovx_int_change_keys returns without having written
// anything.
const char* const help_text =
    "Usage: ovix calibrate camera [--profile NAME] [--seconds N]\n"
    "\n"
    "Finds how the camera sits against the screen when it is not level with your eyes (above\n"
    "the monitor, looking down at you, or tilted) and writes Camera-pitch (degrees it looks\n"
    "down; negative: up) and Camera-roll into the Global section of ~/.config/ovix/ovix1.conf.\n"
    "From then on a turn of your head is a turn in the game, not partly a nod and a tilt.\n"
    "Sit as you play and look at the screen. When asked, turn your head slowly left and right,\n"
    "a few times, as far as is comfortable (20 degrees each way or more), looking level: no\n"
    "nodding, no tilting. The turns take N seconds (default 15); nothing is written unless they\n"
    "fix the camera's placement (at least 20 degrees of turn, about one axis). Camera-yaw is\n"
    "kept: a camera turned about the vertical sees the same turns (ovix config set Global\n"
    "Camera-yaw sets it). Needs a head model that gives the head's rotation (a cap, a clip or\n"
    "Face-landmarks). The fit takes the raw pose: the profile's curves and filters do not matter\n"
    "(--profile names the one to track with, Default when none).\n";

// Bounds only the start of tracking; the time for the turns is counted separately once poses can
// come.
constexpr double start_limit_s = 20.0;
constexpr double default_seconds = 15.0;

// Angles are in degrees. Both the fit and the closing message use the values noted before
// tracking, so the struct is a copy that later reloads do not touch.
struct placement {
    double pitch = 0.0;
    double yaw = 0.0;
    double roll = 0.0;
    bool behind = false;
};

// A key that cannot be read, or holds an infinity or NaN, counts as 0, so no non-finite number
// reaches the fit.
double global_angle(const char* key) {
    float v = 0.0f;
    return ovx_int_get_checked_key_flt("Global", key, &v) && std::isfinite(v) ? v : 0.0;
}

placement configured_placement() {
    placement p;
    p.pitch = global_angle("Camera-pitch");
    p.yaw = global_angle("Camera-yaw");
    p.roll = global_angle("Camera-roll");
    int orientation = 0;
    // The orientation is a set of flags: only the from-behind bit matters here, and a failed read
    // means false.
    p.behind = ovx_int_get_checked_key_int("Global", "Camera-orientation", &orientation) &&
               (orientation & ORIENT_FROM_BEHIND) != 0;
    return p;
}

std::string degrees_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", std::fabs(v) < 0.05 ? 0.0 : v);
    return buf;
}

// Words a failed fit for the user, taking turn and spread from the fit's own results;
// OVX_CAMERA_FIT_OK gives an empty string.
std::string fit_problem(ovx_camera_fit_result r, const ovx_camera_fit& fit, size_t poses) {
    switch (r) {
    case OVX_CAMERA_FIT_TOO_FEW_POSES:
        return "only " + std::to_string(poses) +
               " poses came in the time: is the head model in view? (`ovix track` shows what the camera sees)";
    case OVX_CAMERA_FIT_TOO_LITTLE_TURN:
        return "the head turned only " + degrees_text(fit.turn) + " degrees in all; turn further left and right (" +
               degrees_text(OVX_CAMERA_FIT_MIN_TURN) + " degrees or more) and run it again";
    case OVX_CAMERA_FIT_SCATTERED:
        return "the turns were not about one axis (they stray " + degrees_text(fit.spread) +
               " degrees): turn slowly, looking level, without nodding or tilting, and run it again";
    case OVX_CAMERA_FIT_OK: break;
    }
    return {};
}

// The turn seen so far, for the user to follow: how far left and right of where it began.
struct turn_meter {
    bool started = false;
    float first = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    // Left stays at or below zero and right at or above it, both relative to the first yaw. Yaws
    // of 5, -7 and 12 give first 5, left -12 and right 7.
    void add(float yaw) {
        if (!started) {
            started = true;
            first = yaw;
        }
        left = std::min(left, yaw - first);
        right = std::max(right, yaw - first);
    }
};

int calibrate_camera(const Options& opts) {
    double seconds = default_seconds;
    if (opts.has("seconds") && !Options::parse_seconds(*opts.value("seconds"), &seconds))
        return fail("calibrate camera", Options::seconds_error("--seconds"));
    const std::string file = config_file();
    if (file.empty())
        return fail("calibrate camera", "HOME is not set, so there is no configuration file");
    // Must come before the profile check and configured_placement, which work on the loaded
    // preferences.
    if (!ovx_int_read_prefs(file.c_str(), true))
        return fail("calibrate camera", "there is no readable " + file + "; create it with `ovix config init`");
    const std::string profile = opts.value("profile").value_or("Default");
    if (std::string why = check_profile(profile, false); !why.empty())
        return fail("calibrate camera", why);
    const placement before = configured_placement();

    // Comes before the session starts, so that an interrupt during the start is also noticed.
    catch_interrupts();
    TrackingSession session;
    std::string error;
    std::printf("Starting tracking; sit as you play and look at the screen.\n");
    std::fflush(stdout);
    if (!session.start(profile, start_limit_s, &error)) {
        // A start cut short by the user also returns false; it ends with the interrupt status, not
        // as an error.
        if (TrackingSession::interrupted())
            return interrupted_status;
        return fail_with_log("calibrate camera", error);
    }
    std::printf("Now turn your head slowly left and right, looking level, for %g seconds...\n", seconds);
    std::fflush(stdout);
    using Clock = std::chrono::steady_clock;
    // Counted from here, so a slow start takes nothing from the user's turning time.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto next_report = Clock::now() + std::chrono::seconds(3);
    std::vector<double> angles;
    turn_meter meter;
    pose_t pose{};
    while (!TrackingSession::interrupted() && Clock::now() < end) {
        // False alone is no error: the loop goes on, checking time and interrupts again, unless
        // failure() has something to say.
        if (session.next_pose(&pose, 50)) {
            if (pose.held == 0) {
                // Three numbers per pose, in the order pitch, yaw, roll; the division by 3 below
                // relies on this layout.
                angles.insert(angles.end(), {pose.raw_pitch, pose.raw_yaw, pose.raw_roll});
                meter.add(pose.raw_yaw);
            }
        } else if (!session.failure().empty()) {
            return fail_with_log("calibrate camera", session.failure());
        }
        // Stands outside the pose branch, so progress is printed even while no pose arrives.
        if (Clock::now() >= next_report) {
            std::printf("  turned %s degrees left, %s right\n", degrees_text(-meter.left).c_str(),
                        degrees_text(meter.right).c_str());
            std::fflush(stdout);
            // Advances from the planned time, not from now, so late reports do not push back the
            // following ones.
            next_report += std::chrono::seconds(3);
        }
    }
    // Tracking ends before the interrupt check, so an interrupted run is stopped too and never
    // gets as far as writing.
    session.stop();
    if (TrackingSession::interrupted())
        return interrupted_status;

    ovx_camera_fit fit{};
    const size_t poses = angles.size() / 3;
    // Takes the placement that was configured when tracking began, along with the angles measured
    // under it.
    const ovx_camera_fit_result r = ovx_int_fit_camera_placement(angles.data(), poses, before.pitch, before.yaw,
                                                                 before.roll, before.behind, &fit);
    if (r != OVX_CAMERA_FIT_OK)
        return fail("calibrate camera", fit_problem(r, fit, poses) + "; nothing written");
    const std::string pitch = degrees_text(fit.pitch);
    const std::string roll = degrees_text(fit.roll);
    // Checks the rounded text, exactly as it would be written, and both keys before either is
    // stored.
    for (const auto& [key, value] : {std::pair{"Camera-pitch", pitch}, {"Camera-roll", roll}}) {
        const ovx_setting* row = ovx_int_setting_find(OVX_SECTION_GLOBAL, key);
        if (row != nullptr && ovx_int_setting_check(row, value.c_str(), nullptr, 0) != OVX_VALUE_OK)
            return fail("calibrate camera", std::string(key) + " came out as " + value +
                                                " degrees, beyond what a camera facing the user can be: run it "
                                                "again, turning about the screen's vertical; nothing written");
    }
    // Read afresh: the file may have changed while tracking ran (the window, `ovix config`).
    if (!ovx_int_read_prefs(file.c_str(), true))
        return fail_with_log("calibrate camera", "cannot read " + file + " again; nothing written");
    // Keys and values pair up by index, and the count passed below must match both arrays.
    const char* keys[] = {"Camera-pitch", "Camera-roll"};
    const char* values[] = {pitch.c_str(), roll.c_str()};
    if (!ovx_int_change_keys("Global", keys, values, 2))
        return fail_with_log("calibrate camera", "cannot write Camera-pitch and Camera-roll into " + file);
    std::printf("Set [Global] Camera-pitch = \"%s\" and Camera-roll = \"%s\" in %s (were %s and %s); Camera-yaw "
                "stays %s.\nThe turns spanned %s degrees; their axis was fitted over %u pairs of poses, which "
                "strayed %s degrees from it (median).\n",
                pitch.c_str(), roll.c_str(), file.c_str(), degrees_text(before.pitch).c_str(),
                degrees_text(before.roll).c_str(), degrees_text(before.yaw).c_str(), degrees_text(fit.turn).c_str(),
                fit.pairs, degrees_text(fit.spread).c_str());
    return 0;
}

} // namespace

int cmd_calibrate(const args_t& args) {
    Options opts({"profile", "seconds"}, {});
    if (!opts.parse(args)) {
        // Only prints the reason; the exit status is the one usage returns.
        fail("calibrate", opts.error());
        return usage("calibrate", help_text, true);
    }
    // Tested before the positional arguments, so help works without naming a calibration.
    if (opts.has("help"))
        return usage("calibrate", help_text, false);
    if (opts.positional().size() != 1 || opts.positional().front() != "camera") {
        fail("calibrate", opts.positional().empty() ? "say what to calibrate: camera"
                                                    : "unknown calibration '" + opts.positional().front() + "' (camera)");
        return usage("calibrate", help_text, true);
    }
    return calibrate_camera(opts);
}

} // namespace ovix_cli
