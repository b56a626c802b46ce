// Collects what the process logs while it lives: from the log file the logger holds, or from
// standard error when the logger writes there.
#pragma once

#include <string>

namespace ovx_test {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Everything logged since construction; the first call ends the capture.
    const std::string& text();

  private:
    std::string file_;
    long offset_ = 0;
    bool capturing_stderr_ = false;
    bool done_ = false;
    std::string text_;
};

} // namespace ovx_test
