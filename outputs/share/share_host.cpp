/*
 * Serves one tracker's state and poses to other processes over a Unix socket. Poses, state changes
 * and recentres all update one snapshot message, which goes out whole, so a client that joins late
 * is up to date after a single message. The sockets do not block and there is no thread here: new
 * clients, their requests and their ends are handled in tick().
 */
#include "outputs/share/share_host.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ovx_outputs {

bool ShareHost::open(std::string* why) {
    if (listen_fd_ >= 0)
        return true; // opened first on its own, see run_shared
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The comparison leaves room for the terminating zero: with Linux's 108-byte sun_path the
    // longest path that passes has 107 characters.
    if (path_.size() >= sizeof addr.sun_path) {
        *why = "the share socket's path is too long: " + path_;
        return false;
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) {
        *why = std::string("cannot make the share socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path_.c_str());
    // The umask belongs to the whole process, so it is changed only around bind(), which creates
    // the socket file.
    const mode_t old = umask(077); // the directory is private already; the socket is too
    const int rc = bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || listen(listen_fd_, 8) != 0) {
        *why = "cannot listen on " + path_ + ": " + std::strerror(errno);
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    snapshot_.kind = share::Kind::snapshot;
    snapshot_.state = int32_t(TrackerState::initializing);
    return true;
}

// Erasing moves the later clients down one place, so callers walk the list from its end: dropping
// 1 of 0, 1, 2 moves the old 2, already visited, to 1.
void ShareHost::drop(std::size_t i) {
    ::close(clients_[i].fd);
    if (report_)
        report_("the outputs of " +
                (clients_[i].who.empty() ? std::string("another process") : clients_[i].who) +
                " ended; this tracker goes on");
    clients_.erase(clients_.begin() + long(i));
}

// A client whose buffer is full counts as sent to and stays; it only misses this snapshot.
void ShareHost::send_all() {
    for (std::size_t i = clients_.size(); i-- > 0;)
        if (!share::send_message(clients_[i].fd, snapshot_))
            drop(i);
}

void ShareHost::publish(const pose_t& pose) {
    snapshot_.pose = pose;
    snapshot_.has_pose = 1;
    send_all();
}

void ShareHost::state_changed(TrackerState state, const std::string& reason) {
    snapshot_.state = int32_t(state);
    share::put_text(snapshot_.text, sizeof snapshot_.text, reason);
    send_all();
}

// The pose's count moved: the clients see it in the pose they hold. The tracker's own count,
// not one more: a new pose published just before may have carried it already.
void ShareHost::recentred(const pose_t& latest) {
    snapshot_.pose.recentres = latest.recentres;
    // Before the first pose nothing is sent, as clients ignore the pose while has_pose is 0.
    if (snapshot_.has_pose != 0)
        send_all();
}

bool ShareHost::tick() {
    for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            break;
        if (!share::peer_is_same_user(fd)) {
            ::close(fd);
            continue;
        }
        // The hello must go before the snapshot: read_hello() on the other side discards whatever
        // it reads ahead of the hello.
        share::Message hello{};
        hello.kind = share::Kind::hello;
        hello.pid = uint32_t(getpid());
        share::put_text(hello.profile, sizeof hello.profile, profile_);
        share::put_text(hello.text, sizeof hello.text, outputs_);
        if (!share::send_message(fd, hello) || !share::send_message(fd, snapshot_)) {
            ::close(fd);
            continue;
        }
        clients_.push_back({fd, {}});
    }
    bool recentre = false;
    for (std::size_t i = clients_.size(); i-- > 0;) {
        share::Message m{};
        int got;
        // Messages queued before a client closed are still read, so its last recentre request
        // counts. Several requests in one tick become one.
        while ((got = share::receive_message(clients_[i].fd, &m)) == 1) {
            recentre = recentre || m.kind == share::Kind::recentre;
            if (m.kind == share::Kind::hello && clients_[i].who.empty()) {
                clients_[i].who = "pid " + std::to_string(m.pid) + " (" +
                                  share::get_text(m.text, sizeof m.text) + ")";
                if (report_)
                    report_("the outputs of " + clients_[i].who + " share this tracker now");
            }
        }
        if (got < 0)
            drop(i);
    }
    return recentre;
}

// Safe to repeat, as the destructor calls it again. The socket file is removed only while this
// object holds the listening socket.
void ShareHost::close() {
    for (const Client& c : clients_)
        ::close(c.fd);
    clients_.clear();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(path_.c_str());
    }
    listen_fd_ = -1;
}

} // namespace ovx_outputs
