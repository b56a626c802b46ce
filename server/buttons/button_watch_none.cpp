// A build without libevdev (the 32-bit one) reads no controller buttons; a configured one is
// said once, as an unreadable device would be.
#include "server/buttons/button_watch.h"

#include <utility>

#include "common/utils/utils.h"

namespace ovx_buttons {

void ButtonWatch::start(std::vector<Binding> bindings) {
    for (const Binding& b : bindings)
        say(b.setting + ": this build of ovix reads no controller buttons (it was built without libevdev)");
}

void ButtonWatch::stop() {}

Presses ButtonWatch::take() { return {}; }

std::vector<std::string> ButtonWatch::take_problems() {
    std::lock_guard<std::mutex> lock(problems_mx_);
    return std::exchange(problems_, {});
}

void ButtonWatch::say(const std::string& text) {
    ovx_int_log_message("%s\n", text.c_str());
    std::lock_guard<std::mutex> lock(problems_mx_);
    problems_.push_back(text);
}

} // namespace ovx_buttons
