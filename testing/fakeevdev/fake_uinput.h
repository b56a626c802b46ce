// The uinput half of the libevdev test double, as a test drives and reads it.
//
// The double exports libevdev's uinput functions (libevdev_uinput_create_from_device,
// _write_event, _get_devnode, _get_fd, _get_syspath, _destroy) with the signatures of
// <libevdev/libevdev-uinput.h>. Nothing reaches the kernel: each created device is recorded
// with its description, and what is written to it is delivered the way the kernel's input core
// delivers it to a reader of the event node (a game): events of codes the device does not offer
// are dropped, an absolute axis that did not change sends nothing, and events reach the reader
// only in reports closed by SYN_REPORT. A test reads the reports and the axis values after each.
//
// Tests link the double ahead of the real libevdev; a program run by a test gets it through
// LD_PRELOAD, and then two environment variables steer it:
//   FAKEEVDEV_UINPUT_ERROR=ENOENT|EACCES  creation fails as without /dev/uinput or permission
//   FAKEEVDEV_UINPUT_RECORD=<file>        each device, each report and each destruction is
//                                         appended to the file as it happens (read_records())
// Never installed, never linked into a product.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/fakeevdev/fake_device.h"

namespace ovx_fakeevdev::uinput {

struct Event {
    unsigned type;
    unsigned code;
    int value;
};

// One report as a reader sees it: the events delivered before SYN_REPORT, and every absolute
// axis's value after it (what EVIOCGABS answers then).
struct Report {
    int64_t time_ns = 0; // CLOCK_MONOTONIC when SYN_REPORT delivered it
    std::vector<Event> events;
    std::map<unsigned, int> abs;
    // The sum of this report's EV_REL events of code.
    int rel(unsigned code) const {
        int sum = 0;
        for (const Event& e : events)
            if (e.type == EV_REL && e.code == code)
                sum += e.value;
        return sum;
    }
};

struct Device {
    Description description;
    std::string devnode;
    std::vector<Report> reports;
    int dropped = 0;        // events of codes the device does not offer
    bool destroyed = false;
};

// Forgets every device and the failure to give.
FAKEEVDEV_API void reset();
// The negative errno the next creations answer (-ENOENT, -EACCES, ...); 0 to succeed again.
FAKEEVDEV_API void fail_creation(int negative_errno);
// Every device created since reset(), in order, destroyed ones included.
FAKEEVDEV_API std::vector<Device> devices();
// Creation attempts since reset(), failed ones included.
FAKEEVDEV_API int creation_attempts();

// The devices of a FAKEEVDEV_UINPUT_RECORD file, as far as it was written (a device not yet
// destroyed has destroyed == false). One item per line, n the device's number in the file:
//   device <n> <bustype> <vendor> <product> <version> <name...>
//   type <n> <type>
//   code <n> <type> <code>
//   abs <n> <code> <minimum> <maximum> <fuzz> <flat> <resolution>
//   report <n> <time_ns> <type>:<code>:<value> ... | <abs code>=<value> ...
//   end <n>
FAKEEVDEV_API std::vector<Device> read_records(const std::string& path);

} // namespace ovx_fakeevdev::uinput
