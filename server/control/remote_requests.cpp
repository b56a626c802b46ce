/*
 * Hands commands from the listener's thread to the server's loop: on_command() sets an atomic and
 * wakes the loop, and take() reads and clears each atomic in one step. Repeats between two takes
 * merge into one.
 */
#include "server/control/remote_requests.h"

#include <unistd.h>

#include <cstdint>

namespace ovx_control {

bool RemoteRequests::start() { return listener_.start({on_command, this}); }

void RemoteRequests::on_command(Command cmd, void* self) {
    auto* r = static_cast<RemoteRequests*>(self);
    switch (cmd) {
    case Command::recenter: r->recenter_ = true; break;
    case Command::pause: r->run_state_ = 1; break;
    case Command::resume: r->run_state_ = 2; break;
    case Command::reload: r->reload_ = true; break;
    case Command::preview: r->preview_ = true; break;
    }
    if (r->wake_fd_ >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(r->wake_fd_, &one, sizeof one);
        (void)ignored; // the server also polls on its own period
    }
}

Pending RemoteRequests::take() {
    Pending p;
    p.recenter = recenter_.exchange(false);
    // Both share one value, so pause followed by resume leaves 2 and only resume is reported.
    int s = run_state_.exchange(0);
    p.pause = s == 1;
    p.resume = s == 2;
    p.reload = reload_.exchange(false);
    p.preview = preview_.exchange(false);
    return p;
}

} // namespace ovx_control
