// uinput devices of the libevdev double: recorded instead of created, and read back as the
// kernel's input core would deliver them to a game (see fake_uinput.h).
#include "testing/fakeevdev/fake_uinput.h"

#include <libevdev/libevdev-uinput.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace ovx_fakeevdev::uinput {
namespace {

// A created device: its recording and the report being gathered until SYN_REPORT.
struct Live {
    size_t number = 0; // in creation order, the device's number in the record file
    Device device;
    // Emptied after each delivered report; events still in it when the device is destroyed never
    // become a report.
    Report pending;
    // Last value of each axis, seeded from its absinfo at creation. It decides whether a write is
    // a change, and it is the snapshot stored with each report.
    std::map<unsigned, int> abs_now;
};

struct State {
    std::mutex mx;
    // Held by pointer so that a Live keeps its address when the vector grows, because handles
    // point straight at it. Entries are never removed, which also keeps number equal to the index.
    std::vector<std::unique_ptr<Live>> live; // every device ever created, in creation order
    size_t first_reported = 0;               // the first one created since reset()
    int forced_error = 0;
    int attempts = 0;
};

State& state() {
    // Built on first use, so a call made during another source's static initialisation still finds
    // it ready.
    static State s;
    return s;
}

// FAKEEVDEV_UINPUT_ERROR, for a program that got the double through LD_PRELOAD.
int error_from_environment() {
    const char* e = std::getenv("FAKEEVDEV_UINPUT_ERROR");
    if (e == nullptr)
        return 0;
    if (std::strcmp(e, "ENOENT") == 0)
        return -ENOENT;
    if (std::strcmp(e, "EACCES") == 0)
        return -EACCES;
    // Any value other than the two names above still makes creation fail, with -EIO.
    return -EIO;
}

// The checks the kernel's uinput makes on UI_DEV_CREATE for absolute axes.
bool valid_absinfo(const Description& d) {
    for (const auto& [code, a] : d.absinfo) {
        (void)code;
        if ((a.minimum != 0 || a.maximum != 0) && a.maximum < a.minimum)
            return false;
        // With a range of 0 to 255, a flat of 255 passes and 256 is refused. An axis with both
        // limits 0 passes only with a flat of 0.
        if (a.flat < 0 || a.flat > a.maximum - a.minimum)
            return false;
    }
    return true;
}

// Appends to FAKEEVDEV_UINPUT_RECORD, when set, what write(f) writes.
template <typename Write>
void append_record(Write write) {
    const char* path = std::getenv("FAKEEVDEV_UINPUT_RECORD");
    if (path == nullptr)
        return;
    // Opened for append and closed for each item, so a reader in another process sees it as soon
    // as it is written. A file that cannot be opened is skipped silently. Callers hold the state's
    // mutex, which keeps items of different threads apart.
    if (std::FILE* f = std::fopen(path, "a")) {
        write(f);
        std::fclose(f);
    }
}

void write_description(size_t n, const Description& desc, std::FILE* out) {
    // The name goes last because it may contain spaces; the reader takes the rest of the line as
    // the name.
    std::fprintf(out, "device %zu %d %d %d %d %s\n", n, desc.bustype, desc.vendor, desc.product, desc.version,
                 desc.name.c_str());
    for (unsigned t : desc.types)
        std::fprintf(out, "type %zu %u\n", n, t);
    for (const auto& [t, c] : desc.codes)
        std::fprintf(out, "code %zu %u %u\n", n, t, c);
    for (const auto& [c, a] : desc.absinfo)
        std::fprintf(out, "abs %zu %u %d %d %d %d %d\n", n, c, a.minimum, a.maximum, a.fuzz, a.flat, a.resolution);
}

// Writes one line, such as "report 0 5000 3:0:7 | 0=7 1=128": device 0, time 5000, one event, then
// the value of both axes. The bar is written even when there are no axes, so the reader can tell
// the two lists apart.
void write_report(size_t n, const Report& r, std::FILE* out) {
    std::fprintf(out, "report %zu %lld", n, static_cast<long long>(r.time_ns));
    for (const Event& e : r.events)
        std::fprintf(out, " %u:%u:%d", e.type, e.code, e.value);
    std::fprintf(out, " |");
    for (const auto& [c, v] : r.abs)
        std::fprintf(out, " %u=%d", c, v);
    std::fprintf(out, "\n");
}

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication so that the product is computed in 64 bits.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// After three creations first_reported becomes 3, so devices() starts empty, and the next device
// still gets number 3 in the record file. A failure set through the environment stays in force.
void reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mx);
    // Devices the code under test still holds stay valid until it destroys them; they are
    // only no longer reported.
    s.first_reported = s.live.size();
    s.forced_error = 0;
    s.attempts = 0;
}

void fail_creation(int negative_errno) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mx);
    s.forced_error = negative_errno;
}

std::vector<Device> devices() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mx);
    std::vector<Device> out;
    // Copies under the lock, so the result is a snapshot that later writes do not change.
    for (size_t i = s.first_reported; i < s.live.size(); ++i)
        out.push_back(s.live[i]->device);
    return out;
}

int creation_attempts() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mx);
    return s.attempts;
}

std::vector<Device> read_records(const std::string& path) {
    std::map<size_t, Device> by_number;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word;
        size_t n = 0;
        if (!(ls >> word >> n))
            continue;
        // The first line that mentions a number creates its device, and the map returns the
        // devices in number order. The devnode and the dropped count are not in the file and keep
        // their defaults.
        Device& dev = by_number[n];
        Description& d = dev.description;
        if (word == "device") {
            ls >> d.bustype >> d.vendor >> d.product >> d.version;
            // Skips the separating space first, then takes the whole rest of the line, inner
            // spaces included.
            std::getline(ls >> std::ws, d.name);
        } else if (word == "type") {
            unsigned t = 0;
            ls >> t;
            d.types.insert(t);
        } else if (word == "code") {
            unsigned t = 0, c = 0;
            ls >> t >> c;
            d.codes.insert({t, c});
        } else if (word == "abs") {
            unsigned c = 0;
            input_absinfo a{};
            ls >> c >> a.minimum >> a.maximum >> a.fuzz >> a.flat >> a.resolution;
            d.absinfo[c] = a;
        } else if (word == "report") {
            Report r;
            long long t = 0;
            ls >> t;
            r.time_ns = t;
            // Stops after consuming the bar, so the next loop starts at the first axis value.
            while (ls >> word && word != "|") {
                Event e{};
                if (std::sscanf(word.c_str(), "%u:%u:%d", &e.type, &e.code, &e.value) == 3)
                    r.events.push_back(e);
            }
            while (ls >> word) {
                unsigned c = 0;
                int v = 0;
                if (std::sscanf(word.c_str(), "%u=%d", &c, &v) == 2)
                    r.abs[c] = v;
            }
            dev.reports.push_back(r);
        } else if (word == "end") {
            dev.destroyed = true;
        }
    }
    std::vector<Device> out;
    for (auto& [n, dev] : by_number)
        out.push_back(std::move(dev));
    return out;
}

} // namespace ovx_fakeevdev::uinput

// The handle libevdev gives out: the double's recording behind it.
struct libevdev_uinput {
    // Not owned: the Live belongs to State and outlives this handle.
    ovx_fakeevdev::uinput::Live* live;
};

using ovx_fakeevdev::uinput::Event;
using ovx_fakeevdev::uinput::Live;

extern "C" {

FAKEEVDEV_API int libevdev_uinput_create_from_device(const struct libevdev* dev, int uinput_fd,
                                                     struct libevdev_uinput** uinput_dev) {
    auto& s = ovx_fakeevdev::uinput::state();
    std::lock_guard<std::mutex> lock(s.mx);
    // Counted before any check, so refused creations count too.
    ++s.attempts;
    if (dev == nullptr || uinput_dev == nullptr)
        return -EINVAL;
    // The double opens /dev/uinput itself, as the managed mode does; a descriptor of the
    // caller's would be a real /dev/uinput, which these machines lack.
    if (uinput_fd != LIBEVDEV_UINPUT_OPEN_MANAGED)
        return -EBADF;
    // An error set by fail_creation wins over the environment, which is asked only when none is
    // set.
    if (int e = s.forced_error != 0 ? s.forced_error : ovx_fakeevdev::uinput::error_from_environment(); e != 0)
        return e;
    if (!ovx_fakeevdev::uinput::valid_absinfo(dev->description))
        return -EINVAL;
    auto live = std::make_unique<Live>();
    live->number = s.live.size();
    live->device.description = dev->description;
    // The first device is event100, the second event101.
    live->device.devnode = "/dev/input/event" + std::to_string(100 + s.live.size());
    // Seeded so that a first write equal to the starting value counts as no change.
    for (const auto& [code, a] : dev->description.absinfo)
        live->abs_now[code] = a.value;
    ovx_fakeevdev::uinput::append_record(
        [&](std::FILE* f) { ovx_fakeevdev::uinput::write_description(live->number, dev->description, f); });
    *uinput_dev = new libevdev_uinput{live.get()};
    // The handle took its pointer before this move; moving the unique_ptr does not move the Live
    // it points to.
    s.live.push_back(std::move(live));
    return 0;
}

FAKEEVDEV_API void libevdev_uinput_destroy(struct libevdev_uinput* uinput_dev) {
    if (uinput_dev == nullptr)
        return;
    auto& s = ovx_fakeevdev::uinput::state();
    {
        std::lock_guard<std::mutex> lock(s.mx);
        Live& l = *uinput_dev->live;
        if (!l.device.destroyed) {
            l.device.destroyed = true;
            ovx_fakeevdev::uinput::append_record([&](std::FILE* f) { std::fprintf(f, "end %zu\n", l.number); });
        }
    }
    // Only the handle goes; the recording stays in State, so a test can still read the reports.
    delete uinput_dev;
}

FAKEEVDEV_API int libevdev_uinput_get_fd(const struct libevdev_uinput* uinput_dev) {
    (void)uinput_dev;
    return -1;
}

FAKEEVDEV_API const char* libevdev_uinput_get_syspath(struct libevdev_uinput* uinput_dev) {
    (void)uinput_dev;
    return nullptr;
}

FAKEEVDEV_API const char* libevdev_uinput_get_devnode(struct libevdev_uinput* uinput_dev) {
    return uinput_dev->live->device.devnode.c_str();
}

FAKEEVDEV_API int libevdev_uinput_write_event(const struct libevdev_uinput* uinput_dev, unsigned int type,
                                              unsigned int code, int value) {
    auto& s = ovx_fakeevdev::uinput::state();
    std::lock_guard<std::mutex> lock(s.mx);
    Live& l = *uinput_dev->live;
    if (type > EV_MAX)
        return -EINVAL;
    // Handled before the code check, which would otherwise count each SYN as dropped. SYN codes
    // other than SYN_REPORT are accepted and ignored.
    if (type == EV_SYN) {
        // The input core passes a report on only when it carries events.
        if (code == SYN_REPORT && !l.pending.events.empty()) {
            l.pending.abs = l.abs_now;
            l.pending.time_ns = ovx_fakeevdev::uinput::monotonic_ns();
            ovx_fakeevdev::uinput::append_record(
                [&](std::FILE* f) { ovx_fakeevdev::uinput::write_report(l.number, l.pending, f); });
            l.device.reports.push_back(std::move(l.pending));
            // A moved-from report has no guaranteed content, so it is set back to empty before the
            // next events are gathered.
            l.pending = {};
        }
        return 0;
    }
    if (!l.device.description.has(type, code)) {
        // The writer still gets success; only this count shows that the event was lost.
        ++l.device.dropped;
        return 0;
    }
    if (type == EV_ABS) {
        // With a start value of 128, writing 128 sends nothing, 130 sends an event, and a second
        // 130 sends nothing.
        int& now = l.abs_now[code];
        if (now == value)
            return 0; // an unchanged axis sends nothing
        now = value;
    }
    // Relative values are movements, so only zero is left out; two equal writes in a row both
    // count.
    if (type == EV_REL && value == 0)
        return 0;
    l.pending.events.push_back(Event{type, code, value});
    return 0;
}

} // extern "C"
