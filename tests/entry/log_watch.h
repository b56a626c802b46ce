// Reads what this process logged since the watch was made, and waits for a message. When all
// log files are held by other processes the log goes to stderr; the watch then sends stderr
// to a file of its own for its lifetime.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "common/utils/utils.h"
#include "testing/support/temp_home.h"

namespace ovx_entry_test {

class LogWatch {
  public:
    LogWatch()
    {
        ovx_int_log_message("-- log watch --\n"); // makes the logger choose its file
        if (const char* name = ovx_int_get_logfile_name()) {
            path_ = name;
            start_ = ovx_test::read_file(path_).size();
            return;
        }
        char tmpl[] = "/tmp/ovix-logwatch-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd < 0) {
            return;
        }
        path_ = tmpl;
        std::fflush(stderr);
        saved_stderr_ = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }

    ~LogWatch()
    {
        if (saved_stderr_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_stderr_, STDERR_FILENO);
            ::close(saved_stderr_);
            ::unlink(path_.c_str());
        }
    }

    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    std::string since() const
    {
        const std::string all = ovx_test::read_file(path_);
        return all.size() > start_ ? all.substr(start_) : std::string();
    }

    // True once text appears, polling up to timeout.
    bool wait_for(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (since().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

  private:
    std::string path_;
    std::size_t start_ = 0;
    int saved_stderr_ = -1;
};

} // namespace ovx_entry_test
