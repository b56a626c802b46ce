// ovix udp: every new pose as a UDP packet for other head-tracking software.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tools/ovix/command.h"
#include "tools/ovix/profile_check.h"
#include "tools/ovix/options.h"
#include "tools/ovix/report.h"
#include "tools/ovix/tracking_session.h"
#include "tools/ovix/udp_loop_check.h"
#include "tools/ovix/udp_packet.h"

namespace ovix_cli {
namespace {

const char* const help_text =
    "Usage: ovix udp [--host H] [--port P] [--profile NAME [--create]] [--seconds N]\n"
    "\n"
    "Tracks with ~/.config/ovix/ovix1.conf and sends every new pose to H:P (127.0.0.1:4242 by\n"
    "default) as six little-endian doubles: x, y, z in cm, yaw, pitch, roll in degrees, the\n"
    "input other head-tracking software accepts. Runs until Ctrl-C, or for N seconds.\n"
    "A profile the file lacks is refused, unless --create adds it.\n";

constexpr double start_limit_s = 20.0;

class UdpSender {
  public:
    ~UdpSender() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool open(const std::string& host, int port, std::string* error) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* res = nullptr;
        int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
        if (rc != 0) {
            *error = "cannot resolve " + host + ": " + gai_strerror(rc);
            return false;
        }
        for (addrinfo* a = res; a != nullptr && fd_ < 0; a = a->ai_next) {
            fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd_ >= 0 && connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
                close(fd_);
                fd_ = -1;
            }
        }
        freeaddrinfo(res);
        if (fd_ < 0)
            *error = "cannot open a UDP socket to " + host + ": " + std::strerror(errno);
        return fd_ >= 0;
    }
    // A receiver that is not up yet answers with ICMP errors: those are not failures.
    bool send(const udp_packet& p) {
        ssize_t n = ::send(fd_, p.data(), p.size(), 0);
        return n == static_cast<ssize_t>(p.size()) || errno == ECONNREFUSED || errno == EINTR;
    }

  private:
    int fd_ = -1;
};

} // namespace

int cmd_udp(const args_t& args) {
    Options opts({"host", "port", "profile", "seconds"}, {"create"});
    if (!opts.parse(args) || !opts.positional().empty()) {
        fail("udp", opts.error().empty() ? "unexpected argument " + opts.positional().front() : opts.error());
        return usage("udp", help_text, true);
    }
    if (opts.has("help"))
        return usage("udp", help_text, false);
    int port = default_udp_port;
    if (opts.has("port") && !Options::parse_port(*opts.value("port"), &port))
        return fail("udp", "--port needs a number from 1 to 65535");
    double seconds = 0.0;
    if (opts.has("seconds") && !Options::parse_seconds(*opts.value("seconds"), &seconds))
        return fail("udp", Options::seconds_error("--seconds"));
    const std::string host = opts.value("host").value_or("127.0.0.1");
    if (std::string loop = udp_loop_problem(host, port); !loop.empty())
        return fail("udp", loop);
    UdpSender sender;
    std::string error;
    if (!sender.open(host, port, &error))
        return fail("udp", error);
    const std::string profile = opts.value("profile").value_or("Default");
    if (std::string why = check_profile(profile, opts.has("create")); !why.empty())
        return fail("udp", why);

    catch_interrupts();
    TrackingSession session;
    if (!session.start(profile, start_limit_s, &error)) {
        if (TrackingSession::interrupted())
            return interrupted_status;
        return fail_with_log("udp", error);
    }
    std::fprintf(stderr, "Sending poses to %s port %d; Ctrl-C stops.\n", host.c_str(), port);
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    pose_t pose{};
    while (!TrackingSession::interrupted() && (seconds == 0.0 || Clock::now() < end)) {
        if (session.next_pose(&pose, 50)) {
            if (!sender.send(encode_udp_pose(pose)))
                return fail("udp", std::string("sending failed: ") + std::strerror(errno));
        } else if (!session.failure().empty()) {
            return fail_with_log("udp", session.failure());
        }
    }
    return TrackingSession::interrupted() ? interrupted_status : 0;
}

} // namespace ovix_cli
