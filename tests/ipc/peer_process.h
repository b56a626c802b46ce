// A second process for lock and fifo tests: it runs an action, reports the action's result to
// the test, and stays alive (holding whatever the action took) until the test lets it go.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace ovx_test {

class PeerProcess {
  public:
    // The action runs in the child; its int result is sent back to the parent.
    explicit PeerProcess(const std::function<int()>& action);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int result() const { return result_; }
    // Lets the child end and collects it.
    void release();

  private:
    pid_t pid_ = -1;
    int hold_fd_ = -1;
    int result_ = -1;
};

// A fresh directory under /tmp, removed with everything in it afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

} // namespace ovx_test
