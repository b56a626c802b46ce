// The device description behind the libevdev double's `struct libevdev`: what libevdev_new and
// the libevdev_set_* / libevdev_enable_* calls record. Shared by the double's sources (a uinput
// device is created from one; a device read from /dev/input/event* would be described by one);
// each source keeps its own state in its own namespace.
#pragma once

#include <linux/input.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#define FAKEEVDEV_API __attribute__((visibility("default")))

namespace ovx_fakeevdev {

struct Description {
    std::string name;
    int bustype = 0;
    int vendor = 0;
    int product = 0;
    int version = 0;
    std::set<unsigned> types;                          // EV_ABS, EV_KEY, ...
    std::set<std::pair<unsigned, unsigned>> codes;     // (type, code)
    std::map<unsigned, input_absinfo> absinfo;         // per ABS_ code

    bool has(unsigned type, unsigned code) const { return codes.count({type, code}) != 0; }
};

} // namespace ovx_fakeevdev

// libevdev declares the struct without defining it; the double defines it.
struct libevdev {
    ovx_fakeevdev::Description description;
    // What one side of the double keeps per device beyond its description (a device read from
    // an event node: its queue of events), freed with the device by libevdev_free.
    std::shared_ptr<void> side_state;
};
