/*
 * Reads the chosen buttons on one thread and hands the presses over through atomics. start() ends
 * any earlier thread, sets the bindings and launches run(), which polls the stop eventfd and the
 * open devices; scan() ties missing bindings to devices, and read() turns key events into press()
 * and lets go of a lost device. The owner collects with take(), while notice() joins the words
 * say() stored under notice_mx_. bindings_ has no lock: it changes only while no thread runs, so
 * run() may keep pointers into it.
 */
#include "server/buttons/button_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/utils/utils.h"
#include "server/buttons/input_nodes.h"

namespace ovx_buttons {
namespace {

// How often a device that is missing is looked for. Scanning opens every event node, which is
// cheap, but a second is as soon as a replugged stick is ever needed.
constexpr int rescan_ms = 1000;

// The steady clock keeps the rescan period right when the system time is set.
int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

struct ButtonWatch::Watched {
    // Kept apart from the place in `watched`, which shifts when a binding with an unknown code is
    // left out; say() needs the place in bindings_.
    size_t index; // in bindings_
    const Binding* binding;
    int code = -1;
    InputNode* node = nullptr; // the open device it is read from, null while missing
    bool said = false;         // missing, and told so
    bool found_once = false;
};

void ButtonWatch::start(std::vector<Binding> bindings) {
    stop();
    // No thread runs now: the bindings and the words are the next one's.
    bindings_ = std::move(bindings);
    {
        std::lock_guard<std::mutex> lock(notice_mx_);
        // The version moves only if there were words to take away, so a caller comparing versions
        // sees no change where none happened.
        if (std::any_of(notices_.begin(), notices_.end(), [](const std::string& n) { return !n.empty(); }))
            notice_version_.fetch_add(1);
        notices_.assign(bindings_.size(), std::string());
    }
    if (bindings_.empty())
        return;
    stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd_ < 0) {
        say(0, "controller buttons cannot be watched: no eventfd");
        return;
    }
    thread_ = std::thread(&ButtonWatch::run, this);
}

void ButtonWatch::stop() {
    if (thread_.joinable()) {
        // Makes stop_fd_ readable, which ends a poll() that may be waiting without a timeout. The
        // descriptor is closed only after the join, so the thread never polls a closed one.
        uint64_t one = 1;
        ssize_t ignored = write(stop_fd_, &one, sizeof one);
        (void)ignored;
        thread_.join();
    }
    if (stop_fd_ >= 0)
        close(stop_fd_);
    stop_fd_ = -1;
}

Presses ButtonWatch::take() {
    Presses p;
    // exchange() reads and clears in one step, so a press arriving meanwhile is kept for the next
    // take(). Repeated recentre presses merge into one, while pauses are counted because two
    // toggles cancel out.
    p.recenter = recenter_.exchange(false);
    p.pauses = pauses_.exchange(0);
    return p;
}

std::string ButtonWatch::notice() {
    std::lock_guard<std::mutex> lock(notice_mx_);
    std::string all;
    for (const std::string& n : notices_)
        if (!n.empty())
            all += (all.empty() ? "" : "; ") + n;
    return all;
}

// text "" takes the binding's words back.
void ButtonWatch::say(size_t binding, const std::string& text) {
    if (!text.empty())
        ovx_int_log_message("%s\n", text.c_str());
    std::lock_guard<std::mutex> lock(notice_mx_);
    if (notices_.size() < bindings_.size())
        notices_.resize(bindings_.size());
    if (binding < notices_.size() && notices_[binding] != text) {
        notices_[binding] = text;
        notice_version_.fetch_add(1);
    }
}

void ButtonWatch::press(Action a) {
    if (a == Action::recenter)
        recenter_ = true;
    else
        pauses_.fetch_add(1);
    // Comes after the press is stored, so whoever the eventfd wakes finds it in take().
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(wake_fd_, &one, sizeof one);
        (void)ignored; // the server also polls on its own period
    }
}

void ButtonWatch::run() {
    std::vector<Watched> watched;
    for (size_t i = 0; i < bindings_.size(); ++i) {
        const Binding& b = bindings_[i];
        Watched w{i, &b};
        w.code = key_code(b.choice.code);
        if (w.code < 0) {
            say(i, b.setting + ": '" + b.choice.code + "' is no key code (names as in linux/input-event-codes.h, "
                "e.g. BTN_TRIGGER_HAPPY3; ovix-gui picks it when you press the button)");
            continue;
        }
        watched.push_back(w);
    }
    Nodes open; // stable addresses: the watched entries point at them
    // Zero makes the first pass scan at once.
    int64_t next_scan = 0;
    auto missing = [&watched] {
        return std::any_of(watched.begin(), watched.end(), [](const Watched& w) { return w.node == nullptr; });
    };
    for (;;) {
        // With nothing left in `watched`, missing() is false: no scan runs and the thread just
        // waits for stop().
        if (missing() && now_ms() >= next_scan) {
            next_scan = now_ms() + rescan_ms;
            scan(watched, open);
        }
        // Slot 0 is the stop eventfd and slot i belongs to open[i - 1], so `open` must keep its
        // order until the events below are handled.
        std::vector<pollfd> fds{{stop_fd_, POLLIN, 0}};
        for (const auto& n : open)
            fds.push_back({n->fd(), POLLIN, 0});
        // While a button is missing, poll() wakes in time for the next scan: 400 ms before it is
        // due, the timeout is 400. With every button found it waits for events alone.
        const int timeout = missing() ? static_cast<int>(std::max<int64_t>(0, next_scan - now_ms())) : -1;
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            ovx_int_log_message("Controller buttons: poll failed (%s); they are read no more.\n", std::strerror(errno));
            break;
        }
        if ((fds[0].revents & POLLIN) != 0)
            break;
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents != 0 && !read(*open[i - 1], fds[i].revents, watched))
                next_scan = 0; // a device that comes back is found at once
        // Closed nodes are dropped only now, as removing one inside the loop would break the
        // pairing with fds.
        std::erase_if(open, [](const std::unique_ptr<InputNode>& n) { return n->fd() < 0; });
    }
}

void ButtonWatch::scan(std::vector<Watched>& watched, Nodes& open) {
    int unreadable = 0;
    std::string first_error;
    for (const std::string& path : event_nodes()) {
        if (std::any_of(open.begin(), open.end(), [&path](const auto& n) { return n->path() == path; }))
            continue;
        auto node = std::make_unique<InputNode>();
        std::string error;
        if (!node->open(path, &error)) {
            if (++unreadable == 1)
                first_error = path + ": " + error;
            continue;
        }
        bool used = false;
        for (Watched& w : watched) {
            // A device of the right name but without the key is passed over, so of two devices
            // with one name the binding gets one that has its button.
            if (w.node != nullptr || w.binding->choice.device != node->name() || !node->has_key(w.code))
                continue;
            w.node = node.get();
            w.found_once = true;
            used = true;
            if (w.said) {
                w.said = false;
                say(w.index, "");
            }
            ovx_int_log_message("%s: reading %s from '%s' (%s)\n", w.binding->setting.c_str(),
                                w.binding->choice.code.c_str(), node->name().c_str(), path.c_str());
        }
        // Moving the unique_ptr leaves the node at its address, so the pointers just set in
        // `watched` stay good. A node no binding took is destroyed at the end of this pass.
        if (used)
            open.push_back(std::move(node));
    }
    // Missing from the start is told; one that was read and then unplugged is only logged.
    for (Watched& w : watched) {
        if (w.node != nullptr || w.said || w.found_once)
            continue;
        w.said = true;
        std::string text = w.binding->setting + ": no readable input device '" + w.binding->choice.device +
                           "' with " + w.binding->choice.code + " (is it plugged in? it is looked for again every second";
        if (unreadable > 0)
            text += "; " + std::to_string(unreadable) + " event devices could not be read, the first " + first_error;
        say(w.index, text + ")");
    }
}

bool ButtonWatch::read(InputNode& node, short revents, std::vector<Watched>& watched) {
    int code = 0;
    bool gone = false;
    // Presses are drained before the hangup test, so those made just before an unplug still count.
    // Both settings may name the same button, and then one press does both actions.
    while (node.next_press(&code, &gone))
        for (const Watched& w : watched)
            if (w.node == &node && w.code == code)
                press(w.binding->action);
    if (!gone && (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
        return true;
    ovx_int_log_message("Input device '%s' (%s) is gone; it is looked for again.\n", node.name().c_str(),
                        node.path().c_str());
    // The pointers are cleared before run() destroys the node, else they would dangle; a null node
    // is also what makes missing() true and starts the rescans.
    for (Watched& w : watched)
        if (w.node == &node)
            w.node = nullptr;
    node.close();
    return false;
}

} // namespace ovx_buttons
