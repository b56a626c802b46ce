// `ovix udp` must not send to the port the configured UDP input listens on: the tracker would
// take its own output as input and the pose would chase itself.
#pragma once

#include <string>

namespace ovix_cli {

// Empty when poses sent to host:port cannot reach the UDP input the user's configuration
// describes (or it describes another device); else what is wrong and what to do.
std::string udp_loop_problem(const std::string& host, int port);

} // namespace ovix_cli
