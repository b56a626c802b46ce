// The host's side of a shared tracker, as one more output of its loop: it listens on the share
// socket, hands every client the tracker's state and each pose as it publishes them to its own
// outputs, carries their recentre requests back, and forgets a client as soon as its socket
// closes (the client ended, or died: the kernel closes it either way).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outputs/output.h"
#include "outputs/share/share_protocol.h"

namespace ovx_outputs {

class ShareHost : public Output {
  public:
    // `profile` and `outputs` (its own outputs' names) go into the hello each client gets.
    ShareHost(std::string socket_path, std::string profile, std::string outputs,
              std::function<void(const std::string&)> report)
        : path_(std::move(socket_path)), profile_(std::move(profile)), outputs_(std::move(outputs)),
          report_(std::move(report)) {}
    ~ShareHost() override { close(); }

    const char* name() const override { return "share"; }
    // Binds the socket (a stale one is removed: the caller holds the share lock, so no other
    // host can be listening there). A second call keeps the first one's socket.
    bool open(std::string* why) override;
    void publish(const pose_t& pose) override;
    void state_changed(TrackerState state, const std::string& reason) override;
    void recentred(const pose_t& latest) override;
    bool tick() override;
    void close() override;

  private:
    struct Client {
        int fd;
        std::string who; // "pid N (udp)", from its hello
    };
    void send_all();
    void drop(std::size_t i);

    std::string path_, profile_, outputs_;
    std::function<void(const std::string&)> report_;
    int listen_fd_ = -1;
    std::vector<Client> clients_;
    share::Message snapshot_{}; // what every client is told next
};

} // namespace ovx_outputs
