// Shared by the pose tests: a private HOME for the whole program (the computation switches are
// read from the configuration once per process) and a view of what the process logs.
#pragma once

#include <string>

namespace ovx_pose_test {

// Sets both computation switches; they are written into the private configuration.
void use_methods(bool legacy_reconstruction, bool legacy_rotation);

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
    bool from_stderr_ = false;
    bool done_ = false;
    std::string text_;
};

} // namespace ovx_pose_test
