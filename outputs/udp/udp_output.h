// The UDP sender: every new pose as one datagram in the format other head-tracking software
// takes as input (udp_packet.h), to one host and port.
#pragma once

#include <functional>
#include <string>

#include "outputs/output.h"

namespace ovx_outputs {

class UdpOutput : public Output {
  public:
    // `report` hears of sends that fail (once per kind of failure).
    UdpOutput(std::string host, int port, std::function<void(const std::string&)> report)
        : host_(std::move(host)), port_(port), report_(std::move(report)) {}
    ~UdpOutput() override { close(); }

    const char* name() const override { return "udp"; }
    // Resolves the host and connects the socket; a second call keeps the first one's.
    bool open(std::string* why) override;
    void publish(const pose_t& pose) override;
    void state_changed(TrackerState, const std::string&) override {}
    void close() override;

    const std::string& host() const { return host_; }
    int port() const { return port_; }

  private:
    std::string host_;
    int port_;
    std::function<void(const std::string&)> report_;
    int fd_ = -1;
    // A send that fails for another reason than a receiver not listening yet is said once per
    // kind of failure, and the sender goes on: a network that comes back is used again.
    int told_errno_ = 0;
};

} // namespace ovx_outputs
