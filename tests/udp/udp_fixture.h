// What the UDP input's tests share: a free port on loopback, a sender of opentrack packets, a
// socket that holds a port, and a configuration made with the commands a user types (`ovix
// config init --device udp --port N`, then `ovix config set` for a profile whose curves pass
// the pose through unchanged).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/support/temp_home.h"

namespace ovx_udp_test {

struct Pose {
    double pitch = 0, yaw = 0, roll = 0; // degrees
    double tx = 0, ty = 0, tz = 0;       // mm
};

// A port no socket holds at the moment of asking.
int free_port();

// Six little-endian doubles, built byte by byte: x, y, z in cm, yaw, pitch, roll in degrees.
std::vector<uint8_t> packet_of(const Pose& p);
std::vector<uint8_t> packet_of_values(const std::array<double, 6>& values);

class Sender {
  public:
    Sender();
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    bool send(int port, const std::vector<uint8_t>& bytes) const;

  private:
    int fd_ = -1;
};

// Holds a UDP port on 127.0.0.1 while it lives.
class PortHolder {
  public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool holding() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// `ovix <args>` of the build with the test's environment; its status, with what it printed
// appended to *out when out is given.
int ovix(const std::vector<std::string>& args, std::string* out = nullptr);

// In a fresh home: `ovix config init --device udp --port port` and the pass-through profile
// "Default" (sensitivity 1, no smoothing, limits wide, translations along the sender's axes).
// Empty when it worked, else what went wrong.
std::string configure_udp_input(int port);

} // namespace ovx_udp_test
