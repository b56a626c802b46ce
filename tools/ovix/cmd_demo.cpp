// ovix demo: the whole tracking chain on a bundled recording, in a private HOME, so nothing
// needs a camera and the user's configuration is never touched.
//
// The recording is a TrackIR 3's traffic played by the replay transport into the real TrackIR
// driver, which the real server, core and client library drive as they drive a camera. A
// build without the replay's recording falls back to the scripted test camera of the build
// tree (lib/testdriver/).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "client/ovlib.h"
#include "tools/ovix/atomic_file.h"
#include "tools/ovix/command.h"
#include "tools/ovix/demo_recording.h"
#include "tools/ovix/user_dir.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/report.h"
#include "tools/ovix/tracking_session.h"

namespace ovix_cli {
namespace {

const char* const help_text =
    "Usage: ovix demo [--seconds N]\n"
    "\n"
    "Runs the whole tracking chain (client library, tracking server, core, camera driver) on a\n"
    "bundled recording of a cap moving along a known path, in a private temporary HOME, and\n"
    "shows the live pose. It ends after the recording (or N seconds, or Ctrl-C) with a summary\n"
    "comparing the tracked pose with the recording's truth; the exit status is 0 when they agree.\n"
    "The recording is a TrackIR 3's USB traffic, played by the replay transport libfakeusb that\n"
    "the package ships for this purpose only.\n";

// Only a build with tests has the scripted test camera: there (and only there) the demo also
// takes --camera trackir|test and --recording FILE, a test-camera recording.
const char* const build_tree_help_text =
    "\nIn this build tree: [--camera trackir|test] [--recording FILE]. --camera test plays the\n"
    "recording through the scripted test camera instead of the TrackIR replay; --recording\n"
    "names another test-camera recording.\n";

bool has_test_camera() { return access((beside_bin("lib/testdriver") + "/libwc.so.0").c_str(), R_OK) == 0; }

constexpr double start_limit_s = 20.0;

// How the recording reaches the tracker.
struct Rig {
    std::string name;
    std::string truth_file;
    std::string device_section;
    std::vector<std::pair<const char*, std::string>> env;
    TrackingSession::ServerOutput server_output = TrackingSession::ServerOutput::to_stderr;
    // Agreement the chain reaches on this rig's frames, with room to spare: exact blob
    // positions for the test camera; spots drawn into the camera's pixel grid, cut into
    // stripes and found again for the TrackIR.
    double angle_limit = 0.5;       // degrees
    double translation_limit = 2.0; // mm
};

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::optional<Rig> trackir_rig(std::string* why) {
    const std::string drivers = beside_bin("lib/ovix") + "/";
    Rig r;
    r.name = "a recorded TrackIR 3";
    r.truth_file = data_file("demo_cap.truth");
    const std::string stimuli = data_file("demo_cap_tir3");
    for (const std::string& f : {stimuli, r.truth_file, drivers + "libtir.so.0", drivers + "libfakeusb.so.0"})
        if (!readable(f)) {
            *why = f + " is missing";
            return std::nullopt;
        }
    r.device_section = "Capture-device = \"Tir\"\nCapture-device-id = \"TrackIR 3 (recorded)\"\n";
    r.env = {{"OVIX_LIB_DIR", drivers}, {"OVIX_DBG", "f"}, {"OVIX_STIMULI", stimuli}};
    r.server_output = TrackingSession::ServerOutput::discard;
    r.angle_limit = 0.5;
    r.translation_limit = 5.0;
    return r;
}

std::optional<Rig> test_camera_rig(const std::string& recording, std::string* why) {
    const std::string drivers = beside_bin("lib/testdriver") + "/";
    if (!readable(drivers + "libwc.so.0")) {
        *why = "the test camera " + drivers + "libwc.so.0 is missing (only a build with tests has it)";
        return std::nullopt;
    }
    Rig r;
    r.name = "the test camera";
    r.truth_file = recording;
    r.device_section = "Capture-device = \"Webcam\"\nCapture-device-id = \"Recording\"\n";
    r.env = {{"OVIX_LIB_DIR", drivers}, {"OVIX_TESTDRV_SCRIPT", recording}};
    return r;
}

// A profile whose curves pass the raw pose through unchanged within its limits.
std::string identity_profile() {
    std::string s = "\n[Demo]\nTitle = \"Demo\"\n";
    for (const char* axis : {"Pitch", "Yaw", "Roll", "Xtranslation", "Ytranslation", "Ztranslation"}) {
        std::string a = axis;
        const bool angle = a == "Pitch" || a == "Yaw" || a == "Roll";
        const char* limit = angle ? "180" : "500";
        s += a + "-enabled = \"Yes\"\n" + a + "-inverted = \"No\"\n" + a + "-deadzone = \"0.0\"\n" + a +
             "-left-curvature = \"0.5\"\n" + a + "-right-curvature = \"0.5\"\n" + a + "-sensitivity = \"1\"\n" +
             a + "-left-limit = \"" + limit + "\"\n" + a + "-right-limit = \"" + limit + "\"\n" + a +
             "-filter = \"0.0\"\n";
    }
    return s;
}

std::string demo_config(const std::string& prefix, const Rig& rig) {
    return "# Generated by `ovix demo` for its private HOME.\n"
           "[Global]\n"
           "PREFIX = \"" + prefix + "\"\n"
           "Input = \"Demo camera\"\n"
           "Model = \"Demo cap\"\n"
           "\n[Demo camera]\n" +
           rig.device_section +
           "\n[Demo cap]\n"
           "Model-type = \"Cap\"\n"
           "Active = \"no\"\n"
           "Cap-X = \"130\"\nCap-Y = \"80\"\nCap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n" +
           identity_profile();
}

// HOME and the driver environment pointed at a fresh directory for the run, put back after.
class PrivateHome {
  public:
    PrivateHome() {
        dir_ = make_work_dir("demo", &why_);
        save("HOME");
        save("OVIX_LIB_DIR");
        save("OVIX_TESTDRV_SCRIPT");
        save("OVIX_SERVER_PATH");
        save("OVIX_DBG");
        save("OVIX_STIMULI");
    }
    ~PrivateHome() {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
    const std::string& dir() const { return dir_; }
    const std::string& why() const { return why_; }

  private:
    void save(const char* name) {
        const char* v = std::getenv(name);
        saved_.push_back({name, v != nullptr ? std::optional<std::string>(v) : std::nullopt});
    }
    std::string dir_;
    std::string why_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void show_live(const pose_t& p, int state, bool tty) {
    if (!tty)
        return;
    std::printf("\r pitch %7.2f  yaw %7.2f  roll %7.2f | x %7.1f  y %7.1f  z %7.1f mm | frame %5u | %-8s",
                p.raw_pitch, p.raw_yaw, p.raw_roll, p.raw_tx, p.raw_ty, p.raw_tz, p.counter, state_name(state));
    std::fflush(stdout);
}

} // namespace

int cmd_demo(const args_t& args) {
    const bool test_camera = has_test_camera();
    const std::string help = std::string(help_text) + (test_camera ? build_tree_help_text : "");
    Options opts(test_camera ? std::set<std::string>{"seconds", "recording", "camera"}
                             : std::set<std::string>{"seconds"},
                 {});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("demo", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("demo", help.c_str(), true);
    }
    if (opts.has("help"))
        return usage("demo", help.c_str(), false);
    double seconds = 0.0;
    if (opts.has("seconds") && !Options::parse_seconds(*opts.value("seconds"), &seconds))
        return fail("demo", Options::seconds_error("--seconds"));

    const std::string camera = opts.value("camera").value_or(opts.has("recording") ? "test" : "");
    if (!camera.empty() && camera != "trackir" && camera != "test")
        return fail("demo", "unknown camera '" + camera + "' (trackir or test)");
    if (camera == "trackir" && opts.has("recording"))
        return fail("demo", "--recording is a test-camera recording");
    std::string error, why_not_tir, why_not_test;
    std::optional<Rig> rig;
    if (camera != "test")
        rig = trackir_rig(&why_not_tir);
    if (!rig && camera != "trackir")
        rig = test_camera_rig(opts.value("recording").value_or(data_file("demo_cap.testcam")), &why_not_test);
    if (!rig)
        return fail("demo", "no recording can be played: " + (why_not_tir.empty() ? why_not_test : why_not_tir));
    DemoRecording rec;
    if (!read_demo_recording(rig->truth_file, &rec, &error))
        return fail("demo", error);
    const double length_s = rec.truth.size() * rec.frame_interval_s;
    if (seconds == 0.0)
        seconds = length_s + 0.5;

    PrivateHome home;
    if (home.dir().empty())
        return fail("demo", home.why());
    setenv("HOME", home.dir().c_str(), 1);
    for (const auto& [name, value] : rig->env)
        setenv(name, value.c_str(), 1);
    unsetenv("OVIX_SERVER_PATH");
    if (!write_file_atomically(home.dir() + "/.config/ovix/ovix1.conf", demo_config(program_dir(), *rig), true,
                               &error))
        return fail("demo", error);

    const bool tty = isatty(STDOUT_FILENO) != 0;
    std::printf("ovix demo: tracking a cap along a known path, seen by %s (%.1f s, %zu frames)%s\n",
                rig->name.c_str(), length_s, rec.truth.size(), tty ? "; Ctrl-C stops" : "");
    std::fflush(stdout);
    catch_interrupts();
    TrackingSession session;
    if (!session.start("Demo", start_limit_s, &error, rig->server_output)) {
        if (TrackingSession::interrupted())
            return interrupted_status;
        return fail_with_log("demo", error);
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // Tracking measures from the pose at the last recentre; the recording rests at its truth's
    // zero pose long enough for this one to take effect.
    ovx_recenter();
    bool centred = false;
    DemoScore score;
    pose_t pose{};
    uint32_t last_counter = 0;
    auto last_shown = Clock::now() - std::chrono::seconds(1);
    while (!TrackingSession::interrupted() && Clock::now() < end && last_counter < rec.truth.size()) {
        if (!session.next_pose(&pose, 50)) {
            if (!session.failure().empty())
                break;
            continue;
        }
        last_counter = pose.counter;
        if (!centred)
            centred = std::fabs(pose.raw_tx) + std::fabs(pose.raw_ty) + std::fabs(pose.raw_tz) < 1e-3;
        // Every frame of the recording gives a pose, so pose n describes frame n - 1.
        if (centred && pose.counter >= 1 && pose.counter <= rec.truth.size())
            score.add({pose.raw_pitch, pose.raw_yaw, pose.raw_roll, pose.raw_tx, pose.raw_ty, pose.raw_tz},
                      rec.truth[pose.counter - 1]);
        if (Clock::now() - last_shown > std::chrono::milliseconds(50)) {
            show_live(pose, session.state(), tty);
            last_shown = Clock::now();
        }
    }
    show_live(pose, session.state(), tty);
    if (tty)
        std::printf("\n");
    const std::string failure = session.failure();
    session.stop();

    // Frames lost to a slow start or to the rest before the recentre are fine; most of what
    // the time allowed must have been compared.
    const double playable = rec.frame_interval_s > 0 ? seconds / rec.frame_interval_s : rec.truth.size();
    const double expected = std::min(static_cast<double>(rec.truth.size()), playable);
    const bool enough = score.compared * 2 >= expected || TrackingSession::interrupted();
    const double angle_limit = rig->angle_limit, translation_limit = rig->translation_limit;
    const bool agree = score.compared > 0 && score.worst_angle <= angle_limit &&
                       score.worst_translation <= translation_limit;
    std::printf("ovix demo: %u poses compared with the truth of %zu frames: worst error %.3f deg, "
                "%.3f mm (limits %.1f deg, %.1f mm): %s\n",
                score.compared, rec.truth.size(), score.worst_angle, score.worst_translation, angle_limit,
                translation_limit, agree && enough ? "OK" : "FAILED");
    if (!failure.empty())
        return fail_with_log("demo", failure);
    if (!centred && !TrackingSession::interrupted())
        return fail_with_log("demo", "recentring never took effect");
    if (!enough)
        return fail_with_log("demo", "too few poses arrived from the tracking server");
    if (!agree)
        return fail_with_log("demo", "the tracked pose does not follow the recording");
    return TrackingSession::interrupted() ? interrupted_status : 0;
}

} // namespace ovix_cli
