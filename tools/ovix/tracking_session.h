// One tracking run through the client library, as an application has it: starts the tracking
// server for a profile, waits until it tracks, hands out new poses and shuts it down again.
// SIGINT and SIGTERM end the run cleanly instead of killing the program.
#pragma once

#include <cstdint>
#include <string>

#include "ovix/pose.h"

namespace ovix_cli {

const char* state_name(int state);

class TrackingSession {
  public:
    TrackingSession() = default;
    ~TrackingSession();
    TrackingSession(const TrackingSession&) = delete;
    TrackingSession& operator=(const TrackingSession&) = delete;

    // Starts tracking and waits up to wait_s seconds for it to run. False with *error set
    // (a message for the user: the tracking server's reason when it gave one) when it does not.
    // Where the server's standard output goes. The client library now starts every server with
    // its standard streams on /dev/null, so both keep it off this program's output; the choice
    // stays for the callers that name it.
    enum class ServerOutput { to_stderr, discard };
    bool start(const std::string& profile, double wait_s, std::string* error,
               ServerOutput server_output = ServerOutput::to_stderr);
    // The next pose whose counter differs from the last one handed out; waits up to
    // timeout_ms. False on time-out, on an interruption and when tracking failed. What the
    // server says meanwhile (no frames from the camera, ...) is printed once on stderr.
    bool next_pose(pose_t* pose, int timeout_ms);
    // True once Ctrl-C (SIGINT) or SIGTERM arrived.
    static bool interrupted();
    // Tracking ended on its own (server gone or tracking error): the reason, or empty.
    const std::string& failure() const { return failure_; }
    // The server's last word while tracking ran ("no frames from the camera ..."), "" when none.
    const std::string& news() const { return told_; }
    int state() const;
    void stop();

  private:
    bool started_ = false;
    bool have_counter_ = false;
    uint32_t last_counter_ = 0;
    std::string failure_;
    std::string told_; // the server's last word, as printed

    void tell_news();
};

// Installs the handlers that make TrackingSession::interrupted() true.
void catch_interrupts();

} // namespace ovix_cli
