/*
 * Gives the processes that share a tracker the same file names and one way to exchange messages.
 * The names come from a hash of $HOME; sending and receiving move one whole Message per call
 * without waiting, and sort the results into done, nothing waiting and peer lost. No state is kept
 * between calls.
 */
#include "outputs/share/share_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils/utils.h"

namespace ovx_outputs::share {

namespace {

// FNV-1a: stable across builds and versions, so every ovix of this user finds the same name.
uint64_t name_hash(const std::string& s) {
    // Both constants shape the file names: processes built with different values would take
    // different locks and not find each other.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

bool share_paths(Paths* out, std::string* why) {
    char dir[512];
    if (!ovx_int_get_runtime_dir(dir, sizeof dir)) {
        *why = "there is no private run-time directory ($XDG_RUNTIME_DIR/ovix or /tmp/ovix-" +
               std::to_string(geteuid()) + ": a link, another user's, or open to others)";
        return false;
    }
    // An unset HOME gives the same name as an empty one.
    const char* home = std::getenv("HOME");
    char name[64];
    std::snprintf(name, sizeof name, "outputs-%016llx",
                  static_cast<unsigned long long>(name_hash(home != nullptr ? home : "")));
    out->lock = std::string(dir) + "/" + name + ".lock";
    out->socket = std::string(dir) + "/" + name + ".sock";
    return true;
}

void put_text(char* field, std::size_t size, const std::string& text) {
    // Of 300 characters, a 256-byte field keeps the first 255. Zeroing the rest removes a longer
    // earlier text. size must be at least 1, or size - 1 wraps.
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

std::string get_text(const char* field, std::size_t size) {
    // strnlen() keeps the read inside the field even if a peer sent it without a terminating zero.
    return std::string(field, strnlen(field, size));
}

bool send_message(int fd, const Message& m, bool* dropped) {
    if (dropped != nullptr)
        *dropped = false;
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE would by default
        // end the process.
        const ssize_t n = ::send(fd, &m, sizeof m, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == ssize_t(sizeof m))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (dropped != nullptr)
                *dropped = true;
            return true;
        }
        return false;
    }
}

int receive_message(int fd, Message* m) {
    for (;;) {
        const ssize_t n = ::recv(fd, m, sizeof *m, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n != ssize_t(sizeof *m) || m->magic != message_magic)
            return -1; // closed (0), an error, or not one of ours
        return 1;
    }
}

// The user id comes from the kernel, not from a message; a failed query counts as another user.
bool peer_is_same_user(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

} // namespace ovx_outputs::share
