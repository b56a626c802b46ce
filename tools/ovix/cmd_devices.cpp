// ovix devices: the capture devices this machine offers and what keeps them from working.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "outputs/wine/record/record_file.h"
#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"
#include "core/prefs/landmark_prefs.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/prefs/udp_driver_prefs.h"
#include "drivers/udp/udp_listener.h"
#include "drivers/udp/udp_port_owner.h"
#include "drivers/webcam/capture_mode.h"
#include "drivers/webcam/frame_convert.h"
#include "drivers/webcam/webcam_enum.h"
#include "tools/ovix/command.h"
#include "tools/ovix/driver_library.h"
#include "tools/ovix/install_paths.h"
#include "tools/ovix/options.h"
#include "tools/ovix/report.h"
#include "outputs/wine/record/record_reader.h"

namespace ovix_cli {
namespace {

// Prints a report on the machine's tracking inputs, one section per function, in the order
// cmd_devices calls them. Each section does its own probing and prints as it goes; nothing is
// handed back, so a section that finds nothing or fails early leaves the following ones to run.
// The webcam and TrackIR sections call driver functions looked up by symbol name in libraries
// loaded at run time. The others look at a lock file, a record file, model files and a UDP port.
const char* const help_text =
    "Usage: ovix devices\n"
    "\n"
    "Lists the V4L2 webcams with their pixel formats (marking those ovix cannot read), frame\n"
    "sizes and rates, and the mode tracking takes from each without a Pixel-format; the TrackIR or\n"
    "SmartNav camera on USB (model, firmware, permission, and how to fix what is missing), and\n"
    "whether a Mote relay runs for a Wiimote, whether the bridge for Windows games under\n"
    "Wine or Proton runs, whether the face trackers' model files are installed, and whether\n"
    "the UDP input's port (the configured one, else 4242) is free, naming who holds it.\n";

using enum_webcams_fn = int (*)(char***);
using enum_formats_fn = int (*)(const char*, webcam_formats*);
using cleanup_fn = int (*)(webcam_formats*);
using tir_found_fn = int (*)(bool*, bool*);

// The driver describes a camera in two linked tables: fmt_strings holds the format names up to a
// null entry, and formats holds `entries` rows whose field i is the index of their name. This
// prints one block per name with the rows that point to it, then the mode chosen when none is
// asked for.
void list_formats(enum_formats_fn enum_formats, cleanup_fn cleanup, const char* id) {
    webcam_formats all{};
    int n = enum_formats(id, &all);
    if (n < 0) {
        std::printf("    (its formats cannot be read)\n");
        return;
    }
    // The first test covers a camera for which no name table was filled in, the second stops at
    // the table's closing null.
    for (int f = 0; all.fmt_strings != nullptr && all.fmt_strings[f] != nullptr; ++f) {
        // Sizes in the order found, each with its rates.
        std::vector<std::pair<std::string, std::vector<std::string>>> sizes;
        // 0 stands for no known code, and the brackets after the name are then left out.
        uint32_t code = 0;
        // The whole table is walked again for each name, so the rows of one format need not lie
        // together.
        for (int k = 0; k < all.entries; ++k) {
            const webcam_format& r = all.formats[k];
            if (r.i != f)
                continue;
            code = r.fourcc;
            std::string size = std::to_string(r.w) + " x " + std::to_string(r.h);
            // Only the size added last is compared. Rows 640 x 480 at 30, 640 x 480 at 15 and 320
            // x 240 at 30 give two lines, the first with both rates; a size that came back after
            // another one would get a second line.
            if (sizes.empty() || sizes.back().first != size)
                sizes.push_back({size, {}});
            sizes.back().second.push_back(ovx_webcam::rate_text(ovx_webcam::frames_per_second(r)));
        }
        // Where the driver gives a separate table of codes it overrides the code from the rows,
        // and it also serves a format that has no rows.
        if (all.fourccs != nullptr)
            code = all.fourccs[f];
        std::printf("    %s", all.fmt_strings[f]);
        if (code != 0)
            std::printf(" (%s%s)", ovx_webcam::fourcc_text(code).c_str(),
                        bw_image_supports(code) ? "" : ", which ovix cannot read");
        // A format without rows still gets its line, ending in this note instead of a list of
        // sizes.
        std::printf(":%s\n", sizes.empty() ? " no fixed frame sizes" : "");
        for (const auto& [size, rates] : sizes) {
            std::string joined;
            for (const std::string& r : rates)
                joined += (joined.empty() ? "" : ", ") + r;
            std::printf("      %s at %s fps\n", size.c_str(), joined.c_str());
        }
    }
    // What tracking takes from this camera when the configuration names no mode.
    const std::vector<ovx_webcam::Mode> modes = ovx_webcam::modes_of(all);
    // The empty second argument means no wishes, as when the configuration names no mode.
    const ovx_webcam::Choice c = ovx_webcam::choose_mode(modes, {});
    if (c.verdict == ovx_webcam::Verdict::chosen) {
        std::string mode = ovx_webcam::fourcc_text(c.mode.fourcc);
        // When the choice carries no listed size, only the pixel format is printed, as w, h and
        // fps would not be a listed mode.
        if (c.size_listed)
            mode += " " + std::to_string(c.mode.w) + " x " + std::to_string(c.mode.h) + " at " +
                    ovx_webcam::rate_text(c.mode.fps) + " fps";
        std::printf("    without a Pixel-format ovix takes %s\n", mode.c_str());
    } else if (!modes.empty()) {
        // This needs at least one mode to talk about; a camera with none gets no closing line.
        std::printf("    ovix cannot use it: %s\n", ovx_webcam::failure_text(c, modes, {}).c_str());
    }
    // Comes last because the names, rows and codes read above belong to the driver's tables until
    // here.
    cleanup(&all);
}

// The driver object is a local that lives until the return, so the function pointers taken from it
// are used only within this call, including the one passed down to list_formats.
void webcams() {
    std::printf("Webcams:\n");
    DriverLibrary lib("libwc");
    if (!lib.loaded()) {
        std::printf("  The webcam driver is not available: %s\n", lib.error().c_str());
        return;
    }
    auto enum_webcams = reinterpret_cast<enum_webcams_fn>(lib.symbol("ovx_int_enum_webcams"));
    auto enum_formats = reinterpret_cast<enum_formats_fn>(lib.symbol("ovx_int_enum_webcam_formats"));
    auto cleanup = reinterpret_cast<cleanup_fn>(lib.symbol("ovx_int_enum_webcam_formats_cleanup"));
    // All three are required before the first call, since formats that were listed must also be
    // released through the driver's own cleanup.
    if (enum_webcams == nullptr || enum_formats == nullptr || cleanup == nullptr) {
        std::printf("  The webcam driver cannot list cameras: %s\n", lib.error().c_str());
        return;
    }
    char** ids = nullptr;
    int n = enum_webcams(&ids);
    // A negative count is a failure to read the devices, while 0 is a good answer that means no
    // camera; the two get different advice.
    if (n < 0) {
        std::printf("  The video devices cannot be read: one of them may not be accessible to you\n"
                    "  (fix: add yourself to the group 'video' and log in again; details in %s).\n",
                    log_file_hint().c_str());
        return;
    }
    if (n == 0)
        std::printf("  none found\n");
    // Each id is a heap string this function owns: it is printed, lent to list_formats and then
    // freed, and the array itself goes after the loop. With n at 0 the loop is skipped and only
    // the array is freed.
    for (int i = 0; i < n; ++i) {
        std::printf("  %s\n", ids[i]);
        list_formats(enum_formats, cleanup, ids[i]);
        std::free(ids[i]);
    }
    std::free(ids);
}

// The TrackIR instructions (udev rule, firmware), installed beside the guide.
constexpr const char* trackir_guide = "trackir.md";

// Both pointers refer to string literals, so the struct can be copied and returned freely with
// nothing to release.
struct TirModel {
    const char* name;
    const char* firmware; // null: the model needs none
};

// Turns the number returned by the driver's probe into a name and firmware file. For example, 4
// gives "TrackIR 5" with tir5.fw.gz. The number 0 means no camera and does not get here, because
// trackir returns before the call.
TirModel tir_model(int v) {
    switch (v) {
    case 1: return {"TrackIR 2", nullptr};
    case 2: return {"TrackIR 3", nullptr};
    case 3: return {"TrackIR 4", "tir4.fw.gz"};
    case 4: return {"TrackIR 5", "tir5.fw.gz"};
    case 5: return {"TrackIR 5 (v2)", "tir5v2.fw.gz"};
    case 6: return {"SmartNav 3", nullptr};
    case 7: return {"SmartNav 4", "sn4.fw.gz"};
    default: return {"unknown camera", nullptr};
    }
}

// Makes a single probe call that answers three questions: the return value tells the model, and
// the two flags tell whether firmware and permission are in place. Firmware and permission are
// reported separately, so one run can show both fixes.
void trackir() {
    std::printf("TrackIR / SmartNav:\n");
    DriverLibrary lib("libtir");
    if (!lib.loaded()) {
        std::printf("  The TrackIR driver is not available: %s\n", lib.error().c_str());
        return;
    }
    auto found = reinterpret_cast<tir_found_fn>(lib.symbol("ovx_int_tir_found"));
    if (found == nullptr) {
        std::printf("  The TrackIR driver has no device probe: %s\n", lib.error().c_str());
        return;
    }
    bool have_firmware = false, have_permissions = false;
    // The flags are captured by reference, so the probe fills them while its return value comes
    // back through quietly.
    int v = quietly([&] { return found(&have_firmware, &have_permissions); });
    if (v == 0) {
        std::printf("  none found (fix: plug the camera in; details in %s)\n", log_file_hint().c_str());
        return;
    }
    TirModel m = tir_model(v);
    std::printf("  %s\n", m.name);
    // The null test has to come first: the two branches below print the firmware name with %s,
    // which must not be given a null pointer.
    if (m.firmware == nullptr)
        std::printf("    firmware: not needed\n");
    else if (have_firmware)
        std::printf("    firmware: %s present\n", m.firmware);
    else
        std::printf("    firmware: %s MISSING (fix: copy it into ~/.config/ovix/tir_firmware/ or %s;\n"
                    "      which file to take and how to name it: %s)\n",
                    m.firmware, data_file("").c_str(), data_file(trackir_guide).c_str());
    if (have_permissions)
        std::printf("    permission: granted\n");
    else
        std::printf("    permission: DENIED (fix: sudo cp %s /etc/udev/rules.d/ && sudo udevadm control "
                    "--reload, then plug the camera in again)\n",
                    data_file("60-ovix-trackir.rules").c_str());
}

void mote_relay() {
    std::printf("Wiimote:\n");
    // Without HOME the answer is given as unknown at once, before a path for the lock file is
    // asked for.
    if (std::getenv("HOME") == nullptr) {
        std::printf("  unknown (HOME is not set)\n");
        return;
    }
    // The relay holds the lock of this file for its whole life; probing a file that is not
    // there would only create it.
    char* lock = ovx_int_get_default_file_name(".ovix_wii.lock");
    // The name is copied before the C string is freed. A null name becomes an empty path, for
    // which access fails, so r is 0.
    std::string lock_path = lock != nullptr ? lock : "";
    std::free(lock);
    // The result has three meanings: 1 is a running relay, 0 is none, and any other value means
    // the lock could not be probed. A lock file that does not exist counts as 0 without a probe.
    int r = access(lock_path.c_str(), F_OK) != 0
                ? 0
                : ovx_int_server_running_already(lock_path.c_str(), true, nullptr, false);
    if (r == 1)
        std::printf("  a Mote relay runs\n");
    else if (r == 0)
        std::printf("  no Mote relay runs (fix: start mote_relay and connect the Wiimote there)\n");
    else
        std::printf("  unknown (the relay's lock file cannot be read; details in %s)\n", log_file_hint().c_str());
}

// Windows games reach ovix through the Wine bridge, not through a device: say whether it runs.
void wine_bridge() {
    std::printf("Windows games under Wine or Proton (TrackIR and FreeTrack titles):\n");
    ovx_wine_record r{};
    std::string why;
    const std::string path = ovx_bridge::default_record_path();
    // The order matters, as r holds a record only after a successful read. A file that can be read
    // is not enough either: the record is also checked against the present time, so one left
    // behind by a bridge that has ended does not count as running.
    if (ovx_bridge::read_record_file(path, &r, &why) && ovx_wine_is_live(&r, ovx_bridge::realtime_ms()))
        std::printf("  the bridge runs (pid %u)\n", r.bridge_pid);
    else
        std::printf("  the bridge does not run (fix: `ovix wine setup` once per prefix, then start games with "
                    "`ovix wine run -- GAME`, in Steam `ovix wine run -- %%command%%`; `ovix wine check` tells more)\n");
}

// A data file a face tracker reads, and the package that installs it.
void data_file(const char* what, const char* path, const char* package) {
    // The test is for read access and not mere existence, because a tracker has to open the file.
    if (access(path, R_OK) == 0)
        std::printf("  %s: %s installed\n", what, path);
    else
        std::printf("  %s: %s MISSING (fix: sudo apt install %s)\n", what, path, package);
}

void face_models() {
    std::printf("Face tracking (webcam-face):\n");
    // The cascade is listed for both models and the landmark file below for face-landmarks alone,
    // so that model needs both files.
    data_file("face cascade (models face, face-landmarks)",
              "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml", "opencv-data");
    data_file("landmark model (model face-landmarks)", OVX_LANDMARK_DEFAULT_MODEL, OVX_LANDMARK_PACKAGE);
}

// Lets a unique_ptr own a C string that must go back through free; the default deleter would use
// delete, which is undefined for such memory.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// The port the configured UDP input listens on (or the default one) and whether it is free.
void udp_input() {
    // Starts from the default address, port and section name and replaces them only when a UDP
    // input is configured, so the lines below print and test one set of values in both cases.
    std::printf("UDP input (opentrack's format, from other head-tracking software):\n");
    std::array<char, 256> address{};
    std::string section = "Udp";
    int port = OVX_UDP_DEFAULT_PORT;
    std::snprintf(address.data(), address.size(), "%s", OVX_UDP_DEFAULT_ADDRESS);
    // Evaluated left to right: the preferences are read only with HOME set, and the question about
    // the input is asked only once they have been read.
    const bool configured = std::getenv("HOME") != nullptr && ovx_int_read_prefs(nullptr, false) &&
                            ovx_int_is_udp_input();
    if (configured) {
        port = ovx_int_udp_get_port();
        ovx_int_udp_get_listen_address(address.data(), address.size());
        // A null section name leaves "Udp" in place; otherwise the text is copied before the
        // pointer frees it.
        if (std::unique_ptr<char, FreeDeleter> name{ovx_int_get_device_section()})
            section = name.get();
    }
    const char* which = configured ? "configured:" : "default (not configured):";
    // A tracker of ours on the port is the input at work, not a program in its way.
    const std::string holder = ovx_udp::udp_port_holder(port);
    // With position 0, rfind is a test for a prefix. The server counts as the input at work only
    // when UDP is configured; otherwise the port goes on to the ordinary check below.
    if (configured && holder.rfind("ovx_server1 (", 0) == 0) {
        // Skips the 12 characters of the server's name and the blank, so "ovx_server1 (x)" prints
        // as "(x)". The prefix test above ensures that the text is longer than that.
        std::printf("  %s %s port %d: in use by ovix's own tracking server %s, which takes poses there now\n", which,
                    address.data(), port, holder.c_str() + std::strlen("ovx_server1 "));
        return;
    }
    // An empty answer means that a listener could use this address and port, which is printed as
    // free.
    const std::string problem = ovx_udp::pose_listener_problem(address.data(), port, section);
    std::printf("  %s %s port %d: %s\n", which, address.data(), port, problem.empty() ? "free" : problem.c_str());
}

} // namespace

// Stray arguments end in the usage text as an error. Once the report starts the status is 0
// whatever the sections find, so a script cannot tell a missing camera from it.
int cmd_devices(const args_t& args) {
    Options opts({}, {});
    if (!opts.parse(args) || !opts.positional().empty()) {
        // An empty error means that parsing succeeded and the positional list is what failed the
        // test, so front() has an element to return.
        fail("devices", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("devices", help_text, true);
    }
    if (opts.has("help"))
        return usage("devices", help_text, false);
    webcams();
    trackir();
    mote_relay();
    wine_bridge();
    face_models();
    udp_input();
    return 0;
}

} // namespace ovix_cli
