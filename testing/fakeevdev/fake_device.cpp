// The description half of libevdev: a device's name, ids and the event types and codes it
// offers, with libevdev's own rules (enabling a code enables its type; an ABS code needs its
// absinfo; a type or code beyond the kernel's maximum is refused).
#include <libevdev/libevdev.h>

#include "testing/fakeevdev/fake_device.h"

namespace {

// Keeps the Description inside a struct libevdev: the setters and enable calls write it, the
// getters and has calls read it back. An enable call makes its checks before it writes, so a
// refused one answers -1 and leaves the description as it was. max_code gives that check the
// highest code of a type; a type it does not list gets 0, so only code 0 passes there. Enabling a
// code also adds its type, while enabling a type adds no codes.
unsigned max_code(unsigned type) {
    switch (type) {
    case EV_SYN: return SYN_MAX;
    case EV_KEY: return KEY_MAX;
    case EV_REL: return REL_MAX;
    case EV_ABS: return ABS_MAX;
    case EV_MSC: return MSC_MAX;
    case EV_SW: return SW_MAX;
    case EV_LED: return LED_MAX;
    case EV_SND: return SND_MAX;
    case EV_FF: return FF_MAX;
    default: return 0;
    }
}

} // namespace

extern "C" {

FAKEEVDEV_API struct libevdev* libevdev_new(void) { return new libevdev{}; }

FAKEEVDEV_API void libevdev_free(struct libevdev* dev) { delete dev; }

FAKEEVDEV_API void libevdev_set_name(struct libevdev* dev, const char* name) {
    // A null name leaves the earlier one in place, since a std::string cannot be assigned from a
    // null pointer.
    if (dev != nullptr && name != nullptr)
        dev->description.name = name;
}

FAKEEVDEV_API const char* libevdev_get_name(const struct libevdev* dev) {
    // Points into the device's own string, so it must not be used after the name is set again or
    // the device is freed.
    return dev->description.name.c_str();
}

FAKEEVDEV_API void libevdev_set_id_bustype(struct libevdev* dev, int v) { dev->description.bustype = v; }
FAKEEVDEV_API void libevdev_set_id_vendor(struct libevdev* dev, int v) { dev->description.vendor = v; }
FAKEEVDEV_API void libevdev_set_id_product(struct libevdev* dev, int v) { dev->description.product = v; }
FAKEEVDEV_API void libevdev_set_id_version(struct libevdev* dev, int v) { dev->description.version = v; }
FAKEEVDEV_API int libevdev_get_id_bustype(const struct libevdev* dev) { return dev->description.bustype; }
FAKEEVDEV_API int libevdev_get_id_vendor(const struct libevdev* dev) { return dev->description.vendor; }
FAKEEVDEV_API int libevdev_get_id_product(const struct libevdev* dev) { return dev->description.product; }
FAKEEVDEV_API int libevdev_get_id_version(const struct libevdev* dev) { return dev->description.version; }

FAKEEVDEV_API int libevdev_enable_event_type(struct libevdev* dev, unsigned int type) {
    if (type > EV_MAX)
        return -1;
    dev->description.types.insert(type);
    return 0;
}

FAKEEVDEV_API int libevdev_enable_event_code(struct libevdev* dev, unsigned int type, unsigned int code,
                                             const void* data) {
    // EV_SYN is refused here although libevdev_enable_event_type accepts it, so no SYN code ever
    // enters the code set through this call.
    if (type > EV_MAX || code > max_code(type) || type == EV_SYN)
        return -1;
    if (type == EV_ABS) {
        if (data == nullptr)
            return -1;
        // Copied by value; enabling the same axis again replaces its earlier range.
        dev->description.absinfo[code] = *static_cast<const input_absinfo*>(data);
    }
    dev->description.types.insert(type);
    dev->description.codes.insert({type, code});
    return 0;
}

FAKEEVDEV_API int libevdev_has_event_type(const struct libevdev* dev, unsigned int type) {
    return dev->description.types.count(type) != 0 ? 1 : 0;
}

FAKEEVDEV_API int libevdev_has_event_code(const struct libevdev* dev, unsigned int type, unsigned int code) {
    return dev->description.has(type, code) ? 1 : 0;
}

} // extern "C"
