#include "outputs/udp/udp_output.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "outputs/udp/udp_packet.h"

namespace ovx_outputs {

bool UdpOutput::open(std::string* why) {
    if (fd_ >= 0)
        return true; // opened early by a command that checks its arguments first
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &res);
    if (rc != 0) {
        *why = "cannot resolve " + host_ + ": " + gai_strerror(rc);
        return false;
    }
    int error = 0;
    for (addrinfo* a = res; a != nullptr && fd_ < 0; a = a->ai_next) {
        fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd_ >= 0 && connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            ::close(fd_);
            fd_ = -1;
        } else if (fd_ < 0) {
            error = errno;
        }
    }
    freeaddrinfo(res);
    if (fd_ < 0)
        *why = "cannot open a UDP socket to " + host_ + ": " + std::strerror(error);
    return fd_ >= 0;
}

void UdpOutput::publish(const pose_t& pose) {
    const udp_packet packet = encode_udp_pose(pose);
    // Never waits: a full send buffer drops this pose, the next one follows within a frame.
    const ssize_t n = ::send(fd_, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A receiver that is not up yet answers with ICMP errors: those are no failures.
    if (n == ssize_t(packet.size()) || errno == ECONNREFUSED || errno == EINTR || errno == EAGAIN) {
        told_errno_ = 0;
        return;
    }
    if (errno != told_errno_ && report_)
        report_("sending to " + host_ + " port " + std::to_string(port_) +
                " fails: " + std::strerror(errno) + "; the sender goes on trying");
    told_errno_ = errno;
}

void UdpOutput::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace ovx_outputs
