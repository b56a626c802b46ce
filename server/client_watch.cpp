#include "server/client_watch.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ovx_server {

ClientWatch::ClientWatch(pid_t client) : client_(client), parent_is_client_(getppid() == client) {
#ifdef SYS_pidfd_open
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, client, 0));
#endif
}

ClientWatch::~ClientWatch() {
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool ClientWatch::gone() const {
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            return true;
    }
    // When the client forked us it is our parent until it ends; unlike the pid, that cannot be
    // taken over by another process.
    if (parent_is_client_ && getppid() != client_)
        return true;
    return kill(client_, 0) != 0 && errno == ESRCH;
}

} // namespace ovx_server
