// The client library started against the stand-in server (tests/client/stand_in_server.cpp):
// the fixture every client test uses, and the small probes of processes and records they share.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/ovlib.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"

namespace ovx_client_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10000ms) {
    auto end = Clock::now() + ovx_test::deadline(limit);
    while (Clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return cond();
}

inline bool process_exists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

// True while the process is stopped by a signal (state T in /proc/<pid>/stat).
inline bool process_stopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close_paren = text.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < text.size() && text[close_paren + 2] == 'T';
}

// The first bytes of the shared record as the file holds them (cmd, recenter, state).
inline std::string record_head(const std::string& file) {
    std::string head(3, '\xff');
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
            head.assign(3, '\xff');
        close(fd);
    }
    return head;
}

template <typename F> Clock::duration time_call(F&& f) {
    auto start = Clock::now();
    f();
    return Clock::now() - start;
}

inline double as_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class ClientLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* build = std::getenv("OVIX_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        setenv("OVIX_SERVER_PATH", (std::string(build) + "/bin/ovx_test_standin_server").c_str(), 1);
        args_file_ = home_.path() + "/standin-args";
        setenv("OVIX_STANDIN_ARGS", args_file_.c_str(), 1);
        setenv("OVIX_STANDIN_MODE", "normal", 1);
    }
    void TearDown() override {
        ovx_shutdown();
        unsetenv("OVIX_SERVER_PATH");
        unsetenv("OVIX_STANDIN_ARGS");
        unsetenv("OVIX_STANDIN_MODE");
    }

    // Lines the stand-in wrote: "pid <n>", then profile, shared file, client pid, per start.
    std::vector<std::string> args() const {
        std::vector<std::string> lines;
        std::ifstream in(args_file_);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    bool started() const { return args().size() >= 4; }
    pid_t server_pid() const { return started() ? std::stoi(args()[0].substr(4)) : 0; }
    std::string shared_file() const { return started() ? args()[2] : std::string(); }
    // What the stand-in inherited ("sigblk", "sigign", "fds", "stdout"), once it has written it.
    std::map<std::string, std::string> inherited() const {
        std::map<std::string, std::string> found;
        std::ifstream in(args_file_ + ".env");
        for (std::string l; std::getline(in, l);) {
            const auto blank = l.find(' ');
            found[l.substr(0, blank)] = blank == std::string::npos ? "" : l.substr(blank + 1);
        }
        return found;
    }

    ovx_test::TempHome home_;
    std::string args_file_;
};

} // namespace ovx_client_test
