/*
 * Finds out whether poses sent to a host and port would arrive at the UDP input the user has
 * configured. The quick tests come first: the preferences, the kind of input, the port. Only then
 * is the host resolved and each of its addresses held against the listening address. An empty
 * answer means no loop was found, which includes preferences that cannot be read and a host that
 * does not resolve.
 */
#include "tools/ovix/udp_loop_check.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/prefs/udp_driver_prefs.h"

namespace ovix_cli {
namespace {

// A socket bound to one of these takes datagrams for the machine's own addresses, so comparing
// text with the target is not enough.
bool is_wildcard(const std::string& address) {
    return address == "0.0.0.0" || address == "::" || address == "0::0";
}

// Whether a is one of this machine's own addresses: only those can be bound.
bool is_local(const sockaddr* a, socklen_t length) {
    sockaddr_storage probe{};
    std::memcpy(&probe, a, length);
    // Port 0 lets the kernel pick a free one. With the real port, bind() would also fail when a
    // running tracker holds it, and a local address would look foreign.
    if (probe.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&probe)->sin_port = 0;
    else if (probe.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&probe)->sin6_port = 0;
    const int fd = socket(probe.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&probe), length) == 0;
    close(fd);
    return bound;
}

// The address as digits, without a name lookup and without the port; empty on failure.
std::string numeric(const sockaddr* a, socklen_t length) {
    std::array<char, NI_MAXHOST> text{};
    if (getnameinfo(a, length, text.data(), text.size(), nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text.data();
}

// Whether a datagram sent to one of host's addresses arrives at a socket bound to listen.
bool reaches(const std::string& host, int port, const std::string& listen) {
    // The family stays unspecified, so IPv4 and IPv6 addresses are both tried; the socket type
    // keeps getaddrinfo() from listing an address once per type.
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0)
        return false;
    bool loop = false;
    for (addrinfo* a = res; a != nullptr && !loop; a = a->ai_next) {
        const std::string target = numeric(a->ai_addr, a->ai_addrlen);
        loop = target == listen || (is_wildcard(listen) && is_local(a->ai_addr, a->ai_addrlen));
    }
    freeaddrinfo(res);
    return loop;
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

std::string udp_loop_problem(const std::string& host, int port) {
    // The preferences are read before the two questions about them, and a different port ends the
    // check without resolving the host.
    if (!ovx_int_read_prefs(nullptr, false) || !ovx_int_is_udp_input() || ovx_int_udp_get_port() != port)
        return {};
    std::array<char, 256> listen{};
    ovx_int_udp_get_listen_address(listen.data(), listen.size());
    if (!reaches(host, port, listen.data()))
        return {};
    const std::unique_ptr<char, FreeDeleter> section(ovx_int_get_device_section());
    return "poses sent to " + host + " port " + std::to_string(port) + " would come back in: the configured "
           "device [" + std::string(section ? section.get() : "Udp") + "] is the UDP input listening on " +
           listen.data() + " port " + std::to_string(port) + ". Send to another port or machine (--port, --host), "
           "or track with another device (`ovix config device ...`)";
}

} // namespace ovix_cli
