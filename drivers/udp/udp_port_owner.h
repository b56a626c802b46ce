// Who holds a UDP port on this machine, in words for a message: "ovx_server1 (pid 4711)", or
// "a program of user root" when the socket belongs to another user, whose processes we may not
// look into. Read from /proc/net/udp and udp6 and the processes' descriptors.
#pragma once

#include <string>

namespace ovx_udp {

// Empty when no socket is bound to the port.
std::string udp_port_holder(int port);

} // namespace ovx_udp
