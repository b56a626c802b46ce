// What the test process logged, read back by the tests: a capture from a point on, a private
// log directory for a whole program, and a scoped environment variable.
//
// The code here calls the logger but does not link it: a program using it links libovx or the
// common objects itself, so tests built from object libraries alone can use it too.
#pragma once

#include <chrono>
#include <string>

namespace ovx_test {

// Everything the process logged from construction on. Normally that is the rest of the log file
// the logger holds. When it holds none (all log slots are taken by other processes, or the logger
// writes to stderr) stderr goes to a file of the capture's own until it is destroyed.
// Reading does not end the capture: every call answers all that was logged so far.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    // How often needle stands in the text, overlapping occurrences included.
    int count(const std::string& needle) const;
    // True once text appears, polling up to timeout: for messages of another thread.
    bool wait_for(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  private:
    std::string path_;
    std::size_t start_ = 0;
    int saved_stderr_ = -1;
};

// A fresh OVIX_LOG_DIR for the whole program, with the log opened in it at once, so that what a
// test does to the environment later cannot send the log elsewhere. Meant for a namespace-scope
// object, which is made before main. Only the process that made the directory removes it, so
// death-test children ending normally leave the parent's log alone.
class PrivateLogDir {
  public:
    explicit PrivateLogDir(const char* tag);
    ~PrivateLogDir();
    PrivateLogDir(const PrivateLogDir&) = delete;
    PrivateLogDir& operator=(const PrivateLogDir&) = delete;
    const std::string& path() const { return dir_; }

  private:
    std::string dir_;
    int owner_;
};

// Sets or unsets one environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value); // null value: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

} // namespace ovx_test
