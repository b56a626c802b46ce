// The reading side of the libevdev double: event devices a test plugs in, presses buttons on
// and unplugs, read by the product through the libevdev calls it makes on /dev/input/event*
// (libevdev_new_from_fd, _get_name, _has_event_type, _has_event_code, _next_event, _grab,
// _free; the code-name tables stay the real libevdev's).
//
// A device is a FIFO named event<N> in a directory of the test's, beside a description file
// event<N>.fake (first line the device's name, second line its EV_KEY codes in decimal). The
// product finds that directory through OVIX_INPUT_DIR (read only when set, as the webcam
// search reads OVIX_V4L_DEV_DIR), the double finds a descriptor's description through
// /proc/self/fd. What a test writes into the FIFO are the kernel's own records (struct
// input_event), read back one by one as libevdev_next_event delivers them; the FIFO's writer
// going away reads as the device unplugged (-ENODEV), as a real node's read does. So the
// double works in the test's process and, preloaded (LD_PRELOAD), in a tracking server.
#pragma once

#include <string>
#include <vector>

namespace fake_evdev_input {

class __attribute__((visibility("default"))) Device {
  public:
    // Plugs in event<number> under dir, with the given name and key codes.
    Device(const std::string& dir, int number, const std::string& name, const std::vector<int>& keys);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // A press or release of code followed by its SYN_REPORT, as the kernel reports it.
    void press(int code) { key(code, 1); }
    void release(int code) { key(code, 0); }
    void key(int code, int value);
    // The node disappears and its readers see the device gone.
    void unplug();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

} // namespace fake_evdev_input
