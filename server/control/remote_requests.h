// The remote-control commands a tracking server has received and not yet carried out. The
// listener thread fills it; the server's main loop takes them out and applies them as if its
// client had written them into the shared record (pause and resume as the command, recenter as
// the recentre request), so one code path carries out both.
#pragma once

#include <atomic>

#include "server/control/control_fifo.h"

namespace ovx_control {

struct Pending {
    bool recenter = false;
    bool pause = false;  // the last of pause/resume wins
    bool resume = false;
    bool reload = false;  // re-read the profile
    bool preview = false; // a viewer asked for the preview record since the last take()
};

class RemoteRequests {
  public:
    // wake_fd: an eventfd the server polls, written for every command (-1: none).
    explicit RemoteRequests(int wake_fd) : wake_fd_(wake_fd) {}
    ~RemoteRequests() { listener_.stop(); }
    RemoteRequests(const RemoteRequests&) = delete;
    RemoteRequests& operator=(const RemoteRequests&) = delete;

    // False when no control fifo could be taken; the server runs on without remote control.
    bool start();
    void stop() { listener_.stop(); }
    // The fifo taken by start(), empty before.
    const std::string& fifo_path() const { return listener_.path(); }
    // What arrived since the last call.
    Pending take();

  private:
    static void on_command(Command cmd, void* self);

    int wake_fd_;
    std::atomic<bool> recenter_{false};
    std::atomic<int> run_state_{0}; // 0 none, 1 pause, 2 resume
    std::atomic<bool> reload_{false};
    std::atomic<bool> preview_{false};
    Listener listener_;
};

} // namespace ovx_control
