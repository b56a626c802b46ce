// A stand-in for a running tracking server's remote control (ovx_test_control_peer) in a
// process of its own: what it prints is what reached it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/tools/run_tool.h"

namespace ovx_tools_test {

// A peer process with a pipe to its standard input (closing it ends the peer) and one from
// its standard output.
class Peer {
  public:
    Peer() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::string path = build_program("ovx_test_control_peer");
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Peer() {
        if (to_ >= 0)
            close(to_);
        if (pid_ > 0) {
            int status;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (waitpid(pid_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
                usleep(1000);
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        if (from_ >= 0)
            close(from_);
    }
    // The next line it prints, or "" after a second without one.
    std::string line() {
        std::string s;
        for (;;) {
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                return "";
            char c;
            if (read(from_, &c, 1) != 1)
                return "";
            if (c == '\n')
                return s;
            s += c;
        }
    }
    void kill_hard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

} // namespace ovx_tools_test
