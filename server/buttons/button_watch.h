// The controller buttons of Global "Recentre-button" and "Pause-button", read on a thread of
// their own so the tracking thread never waits for a device. The devices are looked for by
// name among the readable event devices; one that is unplugged is looked for again every
// second until it is back. A button that cannot be read (no such device, no such button on
// it, a code libevdev does not know) is said once in the log, and through notice() for the
// server's reason until the device turns up. A device that was read and is then unplugged is
// only logged: the user pulled it out and knows.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/prefs/button_setting.h"

namespace ovx_buttons {

class InputNode;

enum class Action { recenter, pause };

struct Binding {
    Action action;
    std::string setting; // "Recentre-button", for messages
    ovx::prefs::ButtonChoice choice;

    bool operator==(const Binding& o) const {
        return action == o.action && setting == o.setting && choice.device == o.choice.device &&
               choice.code == o.choice.code;
    }
};

// What was pressed since the last take().
struct Presses {
    bool recenter = false;
    int pauses = 0; // each press toggles pause and resume
};

// The buttons the configuration names (read through the preferences store), with the words
// for a value of the wrong form in *problems (the settings table refuses it, but a file can be
// edited by hand).
std::vector<Binding> configured_buttons(std::vector<std::string>* problems);

class ButtonWatch {
  public:
    // wake_fd: an eventfd written for every press (-1: none).
    explicit ButtonWatch(int wake_fd) : wake_fd_(wake_fd) {}
    ~ButtonWatch() { stop(); }
    ButtonWatch(const ButtonWatch&) = delete;
    ButtonWatch& operator=(const ButtonWatch&) = delete;

    // Watches the bindings until stop(); nothing runs for none. Called again, it stops the
    // watch of the previous bindings first and forgets their words.
    void start(std::vector<Binding> bindings);
    void stop();
    // The bindings of a reload: the watch goes on untouched when they are the ones watched
    // (a device already open stays open), and starts over on the new ones otherwise. Presses
    // not taken yet are kept. False when nothing changed.
    bool replace(std::vector<Binding> bindings);
    Presses take();
    // Words for the user about buttons that cannot be read now, "" when every one can; and a
    // count that changes with them.
    std::string notice();
    unsigned notice_version() const { return notice_version_.load(); }

  private:
    struct Watched;
    using Nodes = std::vector<std::unique_ptr<InputNode>>;
    void run();
    // Opens the event devices not open yet and keeps those a missing button is on; says once
    // which buttons are still missing.
    void scan(std::vector<Watched>& watched, Nodes& open);
    // Reads what a ready device has; false when it is gone and was closed.
    bool read(InputNode& node, short revents, std::vector<Watched>& watched);
    void say(size_t binding, const std::string& text);
    void press(Action a);

    int wake_fd_;
    int stop_fd_ = -1;
    std::vector<Binding> bindings_;
    std::thread thread_;
    std::atomic<bool> recenter_{false};
    std::atomic<int> pauses_{0};
    std::mutex notice_mx_;
    std::vector<std::string> notices_; // one per binding
    std::atomic<unsigned> notice_version_{0};
};

} // namespace ovx_buttons
