// A build without libevdev (the 32-bit one) reads no controller buttons; a configured one is
// said once, as an unreadable device would be.
#include "server/buttons/button_watch.h"

#include <utility>

#include "common/utils/utils.h"

namespace ovx_buttons {

void ButtonWatch::start(std::vector<Binding> bindings) {
    bindings_ = std::move(bindings);
    {
        std::lock_guard<std::mutex> lock(notice_mx_);
        notices_.clear();
        notice_version_.fetch_add(1);
    }
    for (size_t i = 0; i < bindings_.size(); ++i)
        say(i, bindings_[i].setting + ": this build of ovix reads no controller buttons (it was built without libevdev)");
}

void ButtonWatch::stop() {}

Presses ButtonWatch::take() { return {}; }

std::string ButtonWatch::notice() {
    std::lock_guard<std::mutex> lock(notice_mx_);
    std::string all;
    for (const std::string& n : notices_)
        all += (all.empty() ? "" : "; ") + n;
    return all;
}

void ButtonWatch::say(size_t binding, const std::string& text) {
    ovx_int_log_message("%s\n", text.c_str());
    std::lock_guard<std::mutex> lock(notice_mx_);
    notices_.resize(bindings_.size());
    notices_[binding] = text;
    notice_version_.fetch_add(1);
}

} // namespace ovx_buttons
