// The test process's own log, kept in a private directory (OVIX_LOG_DIR is set before main and the
// log is opened at once), so tests can read what a call logged.
#pragma once

#include <string>

namespace ovx_test {

// Everything the process logged after construction.
class LogTail {
  public:
    LogTail();
    std::string text() const;

  private:
    std::string path_;
    std::size_t start_ = 0;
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
