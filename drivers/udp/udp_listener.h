// The socket the UDP input receives poses on: bound to the configured address and port, with
// every failure said in words for the user (what is wrong and what to do).
#pragma once

#include <string>

namespace ovx_udp {

// A bound, non-blocking datagram socket (close it), or -1 with *problem set. section names the
// device section for the advice (`ovix config set <section> Port ...`).
int open_pose_listener(const std::string& address, int port, const std::string& section,
                       std::string* problem);

// Whether address:port could be bound now: "" when it could, else the problem as above.
std::string pose_listener_problem(const std::string& address, int port, const std::string& section);

} // namespace ovx_udp
