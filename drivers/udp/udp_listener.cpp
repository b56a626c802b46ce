/*
 * Turns a textual IP address and a port into a bound, non-blocking UDP socket, or into a sentence
 * telling the user what to change. The address is parsed first, its family then selects the
 * socket, and a failed bind is explained from its error number. The caller owns the returned
 * descriptor; on -1 nothing stays open. The check-only function runs the same path and closes the
 * socket at once.
 */
#include "drivers/udp/udp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "drivers/udp/udp_port_owner.h"

namespace ovx_udp {
namespace {

// Room for either address family; length is the size of the one actually filled in, as bind
// expects.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Tries IPv4, then IPv6. inet_pton accepts numeric addresses only, so a host name such as
// "localhost" fails here without a name lookup.
bool parse_address(const std::string& text, int port, Address* out) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out->storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        out->length = sizeof *v4;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out->storage);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        out->length = sizeof *v6;
        return true;
    }
    return false;
}

std::string bind_problem(int error, const std::string& address, int port, const std::string& section) {
    const std::string where = "UDP port " + std::to_string(port);
    const std::string other_port = "choose another with `ovix config set " + section + " Port <number>`";
    switch (error) {
    case EADDRINUSE: {
        // May be empty, in which case the message just leaves out the "by ..." part.
        const std::string holder = udp_port_holder(port);
        return where + " is in use" + (holder.empty() ? "" : " by " + holder) +
               ": stop that program, or " + other_port;
    }
    case EADDRNOTAVAIL:
        return "Listen-address " + address + " is not an address of this machine: use 127.0.0.1 (this "
               "machine only) or an address `ip address` lists, with `ovix config set " + section +
               " Listen-address <address>`";
    case EACCES:
        return where + " may be opened by root only (ports below 1024): " + other_port;
    default:
        return "cannot listen on " + address + " " + where + ": " + std::strerror(error);
    }
}

} // namespace

int open_pose_listener(const std::string& address, int port, const std::string& section,
                       std::string* problem) {
    Address a;
    if (!parse_address(address, port, &a)) {
        *problem = "Listen-address '" + address + "' is not an IP address: use 127.0.0.1 (this machine "
                   "only) or this machine's LAN address, with `ovix config set " + section +
                   " Listen-address <address>`";
        return -1;
    }
    // Close-on-exec keeps a child process from inheriting the socket and holding the port after
    // this one has closed it.
    const int fd = socket(a.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *problem = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return -1;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        close(fd);
        *problem = bind_problem(error, address, port, section);
        return -1;
    }
    return fd;
}

// Really binds the port for a moment; an empty result means that it worked.
std::string pose_listener_problem(const std::string& address, int port, const std::string& section) {
    std::string problem;
    const int fd = open_pose_listener(address, port, section, &problem);
    if (fd >= 0)
        close(fd);
    return problem;
}

} // namespace ovx_udp
