// ovix record: a TrackIR camera's USB traffic into a stimuli file of the replay transport, so
// a user can send it with a bug report and anyone can replay it without the camera.
//
// Tracking runs as usual, but from a temporary driver directory in which the recording
// transport stands in for the USB transport (and for the replay transport, so a replay can be
// recorded again); it forwards to the real one and writes every packet down, in the form the
// replay of the camera it found reads. The replay picks its camera by the file name's last
// character, so a recording whose name would pick another one gets the camera's suffix.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/utils/utils.h"
#include "ovix/version.h"
#include "core/capture/cal.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "tools/ovix/command.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/report.h"
#include "tools/ovix/tracking_session.h"
#include "tools/ovix/user_dir.h"

namespace ovix_cli {
namespace {

namespace fs = std::filesystem;

const char* const help_text =
    "Usage: ovix record --out FILE [--force] [--seconds N] [--profile NAME]\n"
    "\n"
    "Tracks with the TrackIR camera of ~/.config/ovix/ovix1.conf for N seconds (10 by default)\n"
    "and writes its USB traffic into FILE, a stimuli file of the replay transport: \"out\" lines\n"
    "for what was sent to the camera, \"in\" lines for what came back. Replay it with\n"
    "  OVIX_DBG=f OVIX_STIMULI=FILE ovix track\n"
    "The replay takes the camera from the last character of the file name, so when FILE would\n"
    "pick another camera than the one recorded, the recording goes to FILE with the camera's\n"
    "suffix (_tir3, _tir4, _tir5, _tir5V, _sn3s, _sn4S, or _tir2.txt); the output names it.\n"
    "The recording is written beside FILE under a temporary name and gets its name only when it\n"
    "is complete; an existing file is never replaced without --force.\n";

constexpr double start_limit_s = 20.0;

// The real driver directory with the transports swapped for the recorder.
class RecordingDrivers {
  public:
    explicit RecordingDrivers(const std::string& real_dir) {
        std::string why;
        dir_ = make_work_dir("record", &why);
        if (dir_.empty())
            return;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(real_dir, ec)) {
            const std::string name = e.path().filename().string();
            if (name == "libovusb1.so.0" || name == "libfakeusb.so.0" || !e.is_regular_file())
                continue;
            fs::create_symlink(e.path(), dir_ + "/" + name, ec);
        }
        const std::string recorder = real_dir + "record/libovusb1.so.0";
        ok_ = !ec && access(recorder.c_str(), R_OK) == 0;
        for (const char* name : {"libovusb1.so.0", "libfakeusb.so.0"})
            ok_ = ok_ && !symlink(recorder.c_str(), (dir_ + "/" + name).c_str());
    }
    ~RecordingDrivers() {
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    RecordingDrivers(const RecordingDrivers&) = delete;
    RecordingDrivers& operator=(const RecordingDrivers&) = delete;
    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    bool ok_ = false;
};

// The recording while it is made: a file beside the target, removed unless kept.
class PartialFile {
  public:
    explicit PartialFile(const std::string& target) {
        path_ = target + ".part-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0) {
            path_.clear();
            return;
        }
        close(fd);
    }
    ~PartialFile() {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    const std::string& path() const { return path_; }
    // Gives the file its final name: with replace over an existing one, else only when the
    // name is free (link fails on an existing name, so no race can clobber one).
    bool keep_as(const std::string& target, bool replace, std::string* why) {
        const int rc = replace ? rename(path_.c_str(), target.c_str())
                               : link(path_.c_str(), target.c_str());
        if (rc != 0 && errno == EEXIST) {
            // Keep what was recorded: the user may rename it rather than record again.
            *why = target + " exists already; the recording stays in " + path_ +
                   " (rename it, or record again with --force)";
            path_.clear();
            return false;
        }
        if (rc != 0) {
            *why = "cannot name the recording " + target + ": " + std::strerror(errno);
            return false;
        }
        if (!replace)
            unlink(path_.c_str());
        path_.clear();
        return true;
    }

  private:
    std::string path_;
};

// The driver directory the tracking server would use.
std::string driver_dir() {
    char* p = ovx_int_get_lib_path("libtir");
    std::string path = p != nullptr ? p : "";
    std::free(p);
    return path.substr(0, path.rfind('/') + 1);
}

bool tir_configured(std::string* why) {
    const std::string file = config_file();
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0) {
        *why = "there is no configuration file " + file + "; create one with `ovix config init --device tir ...`";
        return false;
    }
    if (!ovx_int_read_prefs(file.c_str(), true)) {
        *why = "cannot read " + file;
        return false;
    }
    camera_control_block ccb{};
    bool found = ovx_int_get_device(&ccb);
    std::free(ccb.device.device_id);
    if (!found || ccb.device.category != tir) {
        *why = "the configured device is not a TrackIR (Capture-device \"Tir\")";
        return false;
    }
    return true;
}

// A camera the recording transport can name, with what the replay needs to play it.
struct RecordedCamera {
    const char* word;   // after "# camera " in the recording
    const char* name;
    char last;          // last character of a file name the replay plays as this camera
    const char* suffix; // appended when the name ends otherwise
};

constexpr RecordedCamera cameras[] = {
    {"TIR2", "TrackIR 2", 0, "_tir2.txt"},   {"TIR3", "TrackIR 3", '3', "_tir3"},
    {"TIR4", "TrackIR 4", '4', "_tir4"},     {"TIR5", "TrackIR 5", '5', "_tir5"},
    {"TIR5V2", "TrackIR 5 (v2)", 'V', "_tir5V"}, {"SMARTNAV3", "SmartNav 3", 's', "_sn3s"},
    {"SMARTNAV4", "SmartNav 4", 'S', "_sn4S"},
};

// The camera of the last "# camera" line; null when the driver found none.
const RecordedCamera* recorded_camera(const std::string& path) {
    std::ifstream in(path);
    std::string line, word;
    const std::string tag = "# camera ";
    while (std::getline(in, line))
        if (line.rfind(tag, 0) == 0)
            word = line.substr(tag.size(), line.find(' ', tag.size()) - tag.size());
    for (const RecordedCamera& c : cameras)
        if (word == c.word)
            return &c;
    return nullptr;
}

// Whether the replay plays a file of this name as the camera; every character that selects
// no other camera selects the TrackIR 2.
bool name_selects(const std::string& path, const RecordedCamera& camera) {
    const char last = path.empty() ? 0 : path.back();
    if (camera.last != 0)
        return last == camera.last;
    for (const RecordedCamera& c : cameras)
        if (c.last != 0 && c.last == last)
            return false;
    return true;
}

// Lines of the word that carry bytes (time-outs are recorded as empty "in" lines).
size_t count_packets(const std::string& path, const std::string& word) {
    std::ifstream in(path);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        n += line.rfind(word + " ", 0) == 0 && line.size() > word.size() + 1;
    return n;
}

} // namespace

int cmd_record(const args_t& args) {
    Options opts({"out", "seconds", "profile"}, {"force"});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("record", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("record", help_text, true);
    }
    if (opts.has("help"))
        return usage("record", help_text, false);
    if (!opts.has("out")) {
        fail("record", "--out FILE is needed");
        return usage("record", help_text, true);
    }
    double seconds = 10.0;
    if (opts.has("seconds") && !Options::parse_seconds(*opts.value("seconds"), &seconds))
        return fail("record", Options::seconds_error("--seconds"));
    std::string why;
    if (!tir_configured(&why))
        return fail("record", why);
    const std::string target = fs::absolute(*opts.value("out")).string();
    const bool force = opts.has("force");
    std::error_code exists_ec;
    if (!force && fs::exists(fs::symlink_status(target, exists_ec)))
        return fail("record", target + " exists already; add --force to replace it");
    PartialFile partial(target);
    if (partial.path().empty())
        return fail("record", "cannot write beside " + target + ": " + std::strerror(errno));
    const std::string& out = partial.path();
    {
        std::ofstream create(out, std::ios::trunc);
        create << "# ovix recording of a TrackIR camera's USB traffic (ovix " OVIX_VERSION ")\n";
        if (!create)
            return fail("record", "cannot write " + out);
    }
    const std::string real = driver_dir();
    const bool replaying = ovx_int_get_dbg_flag('f') == DBG_ON;
    const std::string transport = real + (replaying ? "libfakeusb.so.0" : "libovusb1.so.0");
    if (access(transport.c_str(), R_OK) != 0)
        return fail("record", "the USB transport " + transport + " is missing");
    RecordingDrivers drivers(real);
    if (!drivers.ok())
        return fail("record", "the recording transport " + real + "record/libovusb1.so.0 is missing");
    setenv("OVIX_LIB_DIR", (drivers.dir() + "/").c_str(), 1);
    setenv("OVIX_RECORD_TRANSPORT", transport.c_str(), 1);
    setenv("OVIX_RECORD_OUT", out.c_str(), 1);

    catch_interrupts();
    TrackingSession session;
    std::string error;
    if (!session.start(opts.value("profile").value_or("Default"), start_limit_s, &error,
                       replaying ? TrackingSession::ServerOutput::discard : TrackingSession::ServerOutput::to_stderr)) {
        if (TrackingSession::interrupted())
            return interrupted_status;
        return fail_with_log("record", error);
    }
    std::fprintf(stderr, "Recording for %g s into %s; Ctrl-C stops.\n", seconds, target.c_str());
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    pose_t pose{};
    unsigned poses = 0;
    while (!TrackingSession::interrupted() && Clock::now() < end) {
        if (session.next_pose(&pose, 50))
            ++poses;
        else if (!session.failure().empty())
            return fail_with_log("record", session.failure());
    }
    session.stop();
    const size_t in = count_packets(out, "in"), sent = count_packets(out, "out");
    if (in == 0)
        return fail_with_log("record", "nothing came from the camera");
    const RecordedCamera* camera = recorded_camera(out);
    std::string file = target;
    if (camera != nullptr && !name_selects(file, *camera))
        file += camera->suffix;
    if (!partial.keep_as(file, force, &why))
        return fail("record", why);
    if (camera == nullptr) {
        std::printf("Recorded %zu packets from the camera and %zu to it (%u poses) into %s\n", in,
                    sent, poses, file.c_str());
    } else {
        // For the device models the "in" lines are the frames alone.
        std::printf("Recorded %zu %s from the %s and %zu packets to it (%u poses) into %s\n", in,
                    camera->last == 0 || camera->last == '3' ? "packets" : "frames", camera->name,
                    sent, poses, file.c_str());
        std::printf("It replays as a %s: OVIX_DBG=f OVIX_STIMULI=%s ovix track\n", camera->name,
                    file.c_str());
    }
    if (TrackingSession::interrupted())
        return interrupted_status;
    return 0;
}

} // namespace ovix_cli
