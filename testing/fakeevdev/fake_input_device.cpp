#include "testing/fakeevdev/fake_input_device.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/input.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <libevdev/libevdev.h>

#include "testing/fakeevdev/fake_device.h"

#define FAKE_EVDEV_API extern "C" __attribute__((visibility("default")))

namespace fake_evdev_input {
namespace {

// What a device read from an event node keeps beyond its description.
struct NodeState {
    int fd = -1;
    bool grabbed = false;
};

NodeState& node(const struct libevdev* dev) { return *static_cast<NodeState*>(dev->side_state.get()); }

// The node a descriptor was opened on, as the kernel names it.
std::string path_of(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

void write_event(int fd, unsigned short type, unsigned short code, int value) {
    input_event ev{};
    gettimeofday(&ev.time, nullptr);
    ev.type = type;
    ev.code = code;
    ev.value = value;
    if (write(fd, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev))
        throw std::runtime_error("fake input device: the event could not be written");
}

} // namespace

Device::Device(const std::string& dir, int number, const std::string& name, const std::vector<int>& keys)
    : path_(dir + "/event" + std::to_string(number)) {
    {
        std::ofstream desc(path_ + ".fake");
        desc << name << '\n';
        for (int k : keys)
            desc << k << ' ';
        desc << '\n';
    }
    // Made under another name and opened for both directions before it appears, so a reader
    // never meets the FIFO without its writer (which would read as unplugged).
    const std::string making = path_ + ".making";
    unlink(making.c_str());
    if (mkfifo(making.c_str(), 0600) != 0)
        throw std::runtime_error("fake input device: mkfifo " + making + " failed");
    fd_ = open(making.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || rename(making.c_str(), path_.c_str()) != 0)
        throw std::runtime_error("fake input device: " + path_ + " could not be made");
}

Device::~Device() { unplug(); }

void Device::key(int code, int value) {
    if (fd_ < 0)
        return;
    write_event(fd_, EV_KEY, static_cast<unsigned short>(code), value);
    write_event(fd_, EV_SYN, SYN_REPORT, 0);
}

void Device::unplug() {
    if (fd_ < 0)
        return;
    unlink(path_.c_str());
    unlink((path_ + ".fake").c_str());
    close(fd_);
    fd_ = -1;
}

} // namespace fake_evdev_input

FAKE_EVDEV_API int libevdev_new_from_fd(int fd, struct libevdev** dev) {
    if (dev == nullptr)
        return -EINVAL;
    *dev = nullptr;
    std::ifstream desc(fake_evdev_input::path_of(fd) + ".fake");
    if (!desc)
        return -ENOTTY; // not an event device: the ioctls a real one answers fail so
    auto* d = new libevdev{};
    auto state = std::make_shared<fake_evdev_input::NodeState>();
    state->fd = fd;
    d->side_state = state;
    std::getline(desc, d->description.name);
    std::string codes;
    std::getline(desc, codes);
    std::istringstream in(codes);
    d->description.types.insert(EV_SYN);
    for (unsigned c = 0; in >> c;) {
        d->description.types.insert(EV_KEY);
        d->description.codes.insert({EV_KEY, c});
    }
    *dev = d;
    return 0;
}

FAKE_EVDEV_API int libevdev_grab(struct libevdev* dev, enum libevdev_grab_mode grab) {
    fake_evdev_input::node(dev).grabbed = grab == LIBEVDEV_GRAB;
    return 0;
}

FAKE_EVDEV_API int libevdev_next_event(struct libevdev* dev, unsigned int flags, struct input_event* ev) {
    (void)flags; // the FIFO drops nothing, so there is never a SYN_DROPPED to catch up on
    const ssize_t n = read(fake_evdev_input::node(dev).fd, ev, sizeof *ev);
    if (n == static_cast<ssize_t>(sizeof *ev))
        return LIBEVDEV_READ_STATUS_SUCCESS;
    if (n == 0)
        return -ENODEV; // the writer is gone: unplugged
    if (n < 0)
        return -errno;
    return -EINVAL;
}
