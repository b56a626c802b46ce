/*
 * Builds pose datagrams and drives the ovix command so that tests can feed a configured UDP input
 * over loopback. A test picks a port with free_port, hands it to configure_udp_input, then sends
 * packet_of bytes to that same port through a Sender. Every socket here is opened close-on-exec,
 * so programs the tests start don't inherit it.
 */
#include "tests/udp/udp_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tests/tools/run_tool.h"

namespace ovx_udp_test {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

void put_le(std::vector<uint8_t>& out, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // Shifting takes the lowest byte first whatever the host's byte order: 1.0 has the bits
    // 0x3FF0000000000000 and goes out as six zero bytes, then F0, 3F.
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

} // namespace

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the number isn't reserved. Failure gives -1.
int free_port() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

std::vector<uint8_t> packet_of_values(const std::array<double, 6>& values) {
    std::vector<uint8_t> out;
    for (double v : values)
        put_le(out, v);
    return out;
}

std::vector<uint8_t> packet_of(const Pose& p) {
    // A tx of 12 mm goes out as 1.2, and yaw goes before pitch although Pose declares pitch first.
    return packet_of_values({p.tx / 10.0, p.ty / 10.0, p.tz / 10.0, p.yaw, p.pitch, p.roll});
}

Sender::Sender() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
Sender::~Sender() {
    if (fd_ >= 0)
        close(fd_);
}

bool Sender::send(int port, const std::vector<uint8_t>& bytes) const {
    const sockaddr_in to = loopback(port);
    // An empty vector still sends a datagram of 0 bytes, and the 0 returned equals its size, so
    // that counts as sent.
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
}

PortHolder::PortHolder(int port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in a = loopback(port);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        // Makes holding() report false and keeps the destructor from closing the descriptor again.
        fd_ = -1;
    }
}

PortHolder::~PortHolder() {
    if (fd_ >= 0)
        close(fd_);
}

int ovix(const std::vector<std::string>& args, std::string* out) {
    ovx_tools_test::ToolRun run{args, {{"OVIX_SERVER_PATH", std::nullopt}}};
    const ovx_tools_test::ToolResult r = ovx_tools_test::run_ovix(run);
    if (out != nullptr)
        *out += r.out + r.err;
    return r.status;
}

std::string configure_udp_input(int port) {
    std::string said;
    if (ovix({"config", "init", "--device", "udp", "--port", std::to_string(port)}, &said) != 0)
        return said;
    std::vector<std::vector<std::string>> sets = {{"Global", "Align-translations", "no"}};
    for (const char* axis : {"Pitch", "Yaw", "Roll", "Xtranslation", "Ytranslation", "Ztranslation"}) {
        const std::string a = axis;
        const std::string limit = a.find("translation") != std::string::npos ? "1000" : "180";
        sets.push_back({"Default", a + "-sensitivity", "1"});
        sets.push_back({"Default", a + "-filter", "0"});
        sets.push_back({"Default", a + "-left-limit", limit});
        sets.push_back({"Default", a + "-right-limit", limit});
    }
    for (const auto& s : sets) {
        std::vector<std::string> args = {"config", "set"};
        args.insert(args.end(), s.begin(), s.end());
        // Stops at the first failing command; said also carries what the earlier commands printed,
        // since ovix appends.
        if (ovix(args, &said) != 0)
            return said;
    }
    return {};
}

} // namespace ovx_udp_test
