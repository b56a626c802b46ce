/*
 * Lets this process follow a tracker that another process runs. connect_share() reaches the host,
 * and share_source() wraps the connection in functions that work on one common Client: init
 * exchanges hellos, wait sleeps until the host sends, and the pose and state calls empty the
 * socket and answer from the newest snapshot. Failures are noted in the ShareLink, which the
 * caller also holds, so it can still tell after shutdown whether the host ended.
 */
#include "outputs/share/share_source.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstring>

#include "outputs/output.h"
#include "outputs/share/share_protocol.h"

namespace ovx_outputs {

namespace {

// One per source, kept alive by the functions that capture it.
struct Client {
    std::shared_ptr<ShareLink> link;
    std::function<void(const std::string&)> report;
    share::Message last{}; // the latest snapshot
    bool have_snapshot = false;

    // Takes every message waiting; marks the host gone when its socket closed.
    void drain() {
        if (link->fd < 0 || link->host_gone)
            return;
        share::Message m{};
        int got;
        // Only the newest snapshot is kept: if three are waiting, the first two are overwritten.
        // Those queued before the host closed are still taken before the -1 arrives.
        while ((got = share::receive_message(link->fd, &m)) == 1) {
            if (m.kind == share::Kind::snapshot) {
                last = m;
                have_snapshot = true;
            }
        }
        if (got < 0)
            link->host_gone = true;
    }
};

enum class Hello { ok, gone, silent };

// The host's hello, waited for a little: it sends it as it accepts, within one loop period. A
// host that closes the socket first is ending (its time ran out as this one joined): gone, not
// silent, so the caller takes the tracker over instead of giving up.
Hello read_hello(ShareLink& link, int wait_ms) {
    // The end is fixed once, so interrupted waits and messages of other kinds do not lengthen the
    // total.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    share::Message m{};
    for (;;) {
        const int got = share::receive_message(link.fd, &m);
        if (got == 1 && m.kind == share::Kind::hello) {
            link.host_pid = m.pid;
            link.host_profile = share::get_text(m.profile, sizeof m.profile);
            link.host_outputs = share::get_text(m.text, sizeof m.text);
            return Hello::ok;
        }
        if (got < 0)
            return Hello::gone;
        // The cast cuts to whole milliseconds, so 0.9 ms left becomes 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Hello::silent;
        pollfd p{link.fd, POLLIN, 0};
        // The result is not needed: after data, a timeout or a signal, the next receive and the
        // clock decide.
        poll(&p, 1, int(left.count()));
    }
}

} // namespace

int connect_share(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The socket itself blocks, so connect() may wait for room in the host's queue; later sends
    // and reads pass MSG_DONTWAIT themselves.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // connect() succeeds as soon as the host listens, before its tick() accepts. Only the hello
    // shows that its loop is running.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        !share::peer_is_same_user(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PoseSource share_source(const std::shared_ptr<ShareLink>& link,
                        std::function<void(const std::string&)> report) {
    auto c = std::make_shared<Client>();
    c->link = link;
    c->report = std::move(report);
    PoseSource s;
    s.init = [c](const char* profile) {
        share::Message mine{};
        mine.kind = share::Kind::hello;
        mine.pid = uint32_t(getpid());
        share::put_text(mine.text, sizeof mine.text, c->link->my_outputs);
        const Hello hello = share::send_message(c->link->fd, mine) ? read_hello(*c->link, 5000) : Hello::gone;
        // The two failures need separate flags: run_shared() goes for the tracker itself after
        // host_gone, but returns the result after host_silent.
        if (hello != Hello::ok) {
            (hello == Hello::gone ? c->link->host_gone : c->link->host_silent) = true;
            return -1;
        }
        std::string what = "the tracker of pid " + std::to_string(c->link->host_pid) + " (" +
                           c->link->host_outputs + ") runs already: sharing it";
        // A different profile is only reported; the host's stays in use.
        if (profile != nullptr && c->link->host_profile != profile)
            what += ", with its profile " + c->link->host_profile + " (not " + profile + ")";
        if (c->report)
            c->report(what);
        return 0;
    };
    // Until the host has a computed pose this succeeds with an empty one; -1 is kept for a host
    // that is gone.
    s.get_pose_full = [c](pose_t* p) {
        c->drain();
        if (c->link->host_gone)
            return -1;
        *p = c->have_snapshot && c->last.has_pose != 0 ? c->last.pose : pose_t{};
        return 0;
    };
    s.state = [c] {
        c->drain();
        if (c->link->host_gone)
            return int(TrackerState::stopped);
        return c->have_snapshot ? int(c->last.state) : int(TrackerState::initializing);
    };
    // No direct answer comes back: a recentre shows as a changed count in the pose of a later
    // snapshot.
    s.recentre = [c] {
        share::Message m{};
        m.kind = share::Kind::recentre;
        if (c->link->fd >= 0 && !share::send_message(c->link->fd, m))
            c->link->host_gone = true;
    };
    // Setting fd to -1 makes a second shutdown harmless and keeps the other functions off a
    // descriptor number that may be reused.
    s.shutdown = [c] {
        if (c->link->fd >= 0)
            ::close(c->link->fd);
        c->link->fd = -1;
    };
    // The host's snapshot wakes the loop at once: sharing costs no poll period of its own.
    s.wait = [c](unsigned us) {
        // A socket the host has closed is ready at once on every poll, so without this sleep a
        // loop that keeps waiting would spin.
        if (c->link->fd < 0 || c->link->host_gone) {
            std::this_thread::sleep_for(std::chrono::microseconds(us));
            return;
        }
        pollfd p{c->link->fd, POLLIN, 0};
        // ppoll() takes nanoseconds where poll() has only whole milliseconds: 2500 us becomes 0 s
        // and 2500000 ns.
        const timespec limit{time_t(us / 1000000u), long(us % 1000000u) * 1000L};
        ppoll(&p, 1, &limit, nullptr);
    };
    // The order matters: a silent host is told first, and a pid of 0 means that no hello came, so
    // there is no process to name.
    s.reason = [c] {
        if (c->link->host_silent)
            return std::string("the ovix process that holds the tracker does not answer (another "
                               "version of ovix?); "
                               "end it, or try again");
        if (c->link->host_gone && c->link->host_pid == 0)
            return std::string("the ovix process that held the tracker ended as this one joined it");
        if (c->link->host_gone)
            return "the tracker of pid " + std::to_string(c->link->host_pid) + " (" +
                   c->link->host_outputs + ") ended";
        return c->have_snapshot ? share::get_text(c->last.text, sizeof c->last.text)
                                : std::string();
    };
    return s;
}

} // namespace ovx_outputs
