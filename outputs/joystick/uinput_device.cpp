/*
 * Builds a virtual input device from a UinputLayout and writes events to it. create() describes
 * the device on a libevdev handle, then has the kernel make it through uinput; emit() and sync()
 * write to the result until destroy() releases both handles. A non-null uinput_ is what marks the
 * device as existing, so events sent before create() succeeds or after destroy() are dropped
 * silently.
 */
#include "outputs/joystick/uinput_device.h"

#include <libevdev/libevdev-uinput.h>

#include <cerrno>
#include <cstring>

#include "common/utils/utils.h"

namespace ovx_outputs {

std::string uinput_failure_text(int negative_errno, const std::string& device_name) {
    const std::string what = "cannot create the " + device_name + " device: ";
    const std::string rule = std::string(uinput_rule_path);
    // The code arrives negated, as libevdev returns it: -13 is switched on as 13, EACCES, and gets
    // the permission text.
    switch (-negative_errno) {
    case ENOENT:
    case ENODEV:
        return what + "/dev/uinput is missing (the kernel's uinput module is not loaded). Load it with "
                      "`sudo modprobe uinput`, and at every boot with "
                      "`echo uinput | sudo tee /etc/modules-load.d/uinput.conf`; the udev rule " +
               rule + " (installed with ovix) then gives you access to it";
    case EACCES:
    case EPERM:
        return what + "no permission to open /dev/uinput. The udev rule " + rule +
               " gives the user at the seat access: install it with ovix's package (or copy "
               "60-ovix-uinput.rules from ovix's share/ovix/ there), then log out and in again, or run "
               "`sudo udevadm trigger --sysname-match=uinput`";
    default:
        return what + "/dev/uinput refused it (" + std::strerror(-negative_errno) + ")";
    }
}

// why must not be null, since every failure path writes through it.
bool UinputDevice::create(const UinputLayout& layout, std::string* why) {
    // Releases an earlier device, so calling this twice does not leak one.
    destroy();
    name_ = layout.name;
    dev_ = libevdev_new();
    if (dev_ == nullptr) {
        *why = "cannot create the " + layout.name + " device: out of memory";
        return false;
    }
    libevdev_set_name(dev_, layout.name.c_str());
    libevdev_set_id_bustype(dev_, layout.bustype);
    libevdev_set_id_vendor(dev_, layout.vendor);
    libevdev_set_id_product(dev_, layout.product);
    libevdev_set_id_version(dev_, layout.version);
    // &= does not short-circuit: every call still runs, and one failure leaves this false, which
    // becomes -EINVAL below without touching uinput.
    bool described = true;
    if (!layout.keys.empty())
        described &= libevdev_enable_event_type(dev_, EV_KEY) == 0;
    for (unsigned k : layout.keys)
        described &= libevdev_enable_event_code(dev_, EV_KEY, k, nullptr) == 0;
    if (!layout.abs.empty())
        described &= libevdev_enable_event_type(dev_, EV_ABS) == 0;
    for (const UinputLayout::Axis& a : layout.abs) {
        // Zeroed, so value, fuzz and flat are 0 and the axis starts at rest.
        input_absinfo info{};
        info.minimum = a.minimum;
        info.maximum = a.maximum;
        described &= libevdev_enable_event_code(dev_, EV_ABS, a.code, &info) == 0;
    }
    if (!layout.rel.empty())
        described &= libevdev_enable_event_type(dev_, EV_REL) == 0;
    for (unsigned r : layout.rel)
        described &= libevdev_enable_event_code(dev_, EV_REL, r, nullptr) == 0;
    // In managed mode libevdev opens /dev/uinput itself and closes it when the device is
    // destroyed.
    int rc = described ? libevdev_uinput_create_from_device(dev_, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput_) : -EINVAL;
    if (rc != 0) {
        // Keeps the destroy() below from releasing a device that was never made.
        uinput_ = nullptr;
        *why = uinput_failure_text(rc, layout.name);
        ovx_int_log_message("%s\n", why->c_str());
        destroy();
        return false;
    }
    ovx_int_log_message("Created the %s device %s\n", layout.name.c_str(), devnode().c_str());
    return true;
}

void UinputDevice::emit(unsigned type, unsigned code, int value) {
    if (uinput_ == nullptr)
        return;
    int rc = libevdev_uinput_write_event(uinput_, type, code, value);
    // The flag stays set even if later writes succeed; only destroy() clears it.
    if (rc != 0 && !write_failed_) {
        write_failed_ = true;
        ovx_int_log_message("Writing to the %s device failed: %s\n", name_.c_str(), std::strerror(-rc));
    }
}

void UinputDevice::sync() { emit(EV_SYN, SYN_REPORT, 0); }

std::string UinputDevice::devnode() const {
    const char* node = uinput_ != nullptr ? libevdev_uinput_get_devnode(uinput_) : nullptr;
    return node != nullptr ? node : "";
}

// Safe to repeat, because each pointer is nulled once released; create(), the owner's close and
// the destructor may all come here.
void UinputDevice::destroy() {
    if (uinput_ != nullptr)
        libevdev_uinput_destroy(uinput_);
    uinput_ = nullptr;
    if (dev_ != nullptr)
        libevdev_free(dev_);
    dev_ = nullptr;
    write_failed_ = false;
}

} // namespace ovx_outputs
