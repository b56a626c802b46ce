// One input device of ovix's own, made through /dev/uinput with libevdev, and what to tell the
// user when it cannot be made. Shared by the joystick and mouse look.
#pragma once

#include <string>
#include <vector>

struct libevdev;
struct libevdev_uinput;

namespace ovx_outputs {

// The rule the package installs so that the user at the seat may open /dev/uinput.
inline constexpr const char* uinput_rule_path = "/usr/lib/udev/rules.d/60-ovix-uinput.rules";

struct UinputLayout {
    struct Axis {
        unsigned code;
        int minimum;
        int maximum;
    };
    std::string name;
    int bustype = 0;
    int vendor = 0;
    int product = 0;
    int version = 0;
    std::vector<unsigned> keys; // EV_KEY codes
    std::vector<Axis> abs;      // EV_ABS axes, each at rest at 0
    std::vector<unsigned> rel;  // EV_REL codes
};

class UinputDevice {
  public:
    UinputDevice() = default;
    ~UinputDevice() { destroy(); }
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    // Creates the device; false with *why set to what the user should do (and logged).
    bool create(const UinputLayout& layout, std::string* why);
    bool created() const { return uinput_ != nullptr; }
    // One event; a report reaches readers at sync(). A failed write is logged once.
    void emit(unsigned type, unsigned code, int value);
    void sync();
    // /dev/input/eventN, or "" when unknown.
    std::string devnode() const;
    void destroy();

  private:
    libevdev* dev_ = nullptr;
    libevdev_uinput* uinput_ = nullptr;
    std::string name_;
    bool write_failed_ = false;
};

// What a failed creation (a negative errno) means to the user, naming the rule and the module.
std::string uinput_failure_text(int negative_errno, const std::string& device_name);

} // namespace ovx_outputs
