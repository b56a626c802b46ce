// The event devices (/dev/input/event*) a button can be read from, opened through libevdev.
// The seated user may read game controllers (udev's uaccess tag on joysticks); keyboards and
// mice are usually not readable, which is as it should be: only a controller's buttons are
// meant here.
#pragma once

#include <string>
#include <vector>

struct libevdev;

namespace ovx_buttons {

// "/dev/input", or the directory the environment variable OVIX_INPUT_DIR names when it is set
// and not empty (the tests' double of the event devices; nothing else sets it).
std::string input_dir();

// The paths of the event<N> nodes there, in the order of N.
std::vector<std::string> event_nodes();

// One node opened for reading without blocking.
class InputNode {
  public:
    InputNode() = default;
    ~InputNode() { close(); }
    InputNode(InputNode&& o) noexcept;
    InputNode& operator=(InputNode&& o) noexcept;
    InputNode(const InputNode&) = delete;
    InputNode& operator=(const InputNode&) = delete;

    // False with *error set (errno's words) when it cannot be opened or is no event device.
    bool open(const std::string& path, std::string* error);
    void close();

    int fd() const { return fd_; }
    libevdev* dev() const { return dev_; }
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    bool has_key(int code) const;

    // The next key press (value 1; releases and auto-repeats are passed over) among the events
    // waiting: true with *code set. False when none waits; *gone is set when the device went
    // away (unplugged) or failed, after which it must be closed.
    bool next_press(int* code, bool* gone);

  private:
    int fd_ = -1;
    libevdev* dev_ = nullptr;
    std::string path_;
    std::string name_;
};

// The kernel's name of a key code ("BTN_TRIGGER_HAPPY3"), empty when it has none; and back
// (-1 for a name that is no key code).
std::string key_name(int code);
int key_code(const std::string& name);

} // namespace ovx_buttons
