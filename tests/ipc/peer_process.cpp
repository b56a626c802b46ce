/*
 * Forks a child that sends its action's result through one pipe, then blocks on a second until the
 * parent closes its end. The constructor returns only once the result is in, or the child has died
 * and -1000 stands in for it.
 */
#include "tests/ipc/peer_process.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace ovx_test {

PeerProcess::PeerProcess(const std::function<int()>& action) {
    int report[2], hold[2];
    if (pipe(report) != 0 || pipe(hold) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(report[0]);
        close(hold[1]);
        int r = action();
        if (write(report[1], &r, sizeof r) != sizeof r)
            _exit(2);
        char c;
        // Nothing is ever written to this pipe; the read ends when its last write end closes.
        while (read(hold[0], &c, 1) > 0) {
        }
        // Skips destructors and exit handlers, so the child does not remove the parent's
        // directories.
        _exit(0);
    }
    close(report[1]);
    close(hold[0]);
    hold_fd_ = hold[1];
    if (read(report[0], &result_, sizeof result_) != sizeof result_)
        result_ = -1000;
    close(report[0]);
}

void PeerProcess::release() {
    if (pid_ <= 0)
        return;
    // Peers forked later inherit a copy of this end, so release the newest first or the wait below
    // blocks.
    close(hold_fd_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

PeerProcess::~PeerProcess() { release(); }

TempDir::TempDir() {
    std::string tmpl = "/tmp/ovix-ipc-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

} // namespace ovx_test
