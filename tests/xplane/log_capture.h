// What the loader wrote to its log file since a test began.
#pragma once

#include <string>

namespace ovx_test {

class LogCapture {
  public:
    LogCapture(); // notes where the log ends now
    std::string text() const;

  private:
    std::string path_;
    std::size_t start_ = 0;
};

} // namespace ovx_test
