// The server's side of the ovx_comm record it shares with its client.
#pragma once

#include <mutex>
#include <string>

#include "client/ovx_comm.h"
#include "common/ipc/ipc_utils.h"

namespace ovx_server {

class SharedRecord {
  public:
    SharedRecord() = default;
    ~SharedRecord();
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    // Maps the client's file; false (logged) when it cannot be mapped.
    bool open(const std::string& path);

    // Runs f on the record with both the thread lock and the file lock held. The file lock
    // excludes the client's process only, so the server's own threads also take the mutex.
    template <typename F> void access(F&& f) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (map_.data == nullptr)
            return;
        ovx_int_lockSemaphore(map_.sem);
        f(*static_cast<ovx_comm*>(map_.data));
        ovx_int_unlockSemaphore(map_.sem);
    }

    // Unmaps; the file's name is removed when it still names our file (the client may have
    // removed it already, or be gone without doing so).
    void close();

  private:
    std::mutex mutex_;
    mmap_s map_{};
};

} // namespace ovx_server
