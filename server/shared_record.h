// The server's side of the file it shares with its client: the ovx_comm record and the report
// beside it.
#pragma once

#include <mutex>
#include <string>

#include "ovix/comm.h"
#include "common/ipc/ipc_utils.h"

namespace ovx_server {

class SharedRecord {
  public:
    SharedRecord() = default;
    ~SharedRecord();
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    // Maps the client's file, which must exist (it is never created here), and removes its name:
    // from now on only the two mappings hold it, so nothing is left behind in /tmp however
    // client and server end. False (logged) when it cannot be mapped.
    bool open(const std::string& path);

    // Runs f on the record with both the thread lock and the file lock held, and answers true.
    // The file lock excludes the client's process only, so the server's own threads also take
    // the mutex. When the file lock cannot be had, f does not run and the answer is false.
    template <typename F> bool access(F&& f) {
        return with_file([&f](ovx_shared_file& file) { f(file.comm); });
    }

    // Puts the reason for the user beside the record ("" clears it); cut to fit.
    void report_reason(const std::string& text);
    // The reason last reported, "" when none (the preview record repeats it for viewers).
    std::string reason();
    // Names the log file this server writes.
    void report_log_file(const std::string& path);

    void close();

  private:
    template <typename F> bool with_file(F&& f) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (map_.data == nullptr || !ovx_int_lockSemaphore(map_.sem))
            return false;
        f(*static_cast<ovx_shared_file*>(map_.data));
        ovx_int_unlockSemaphore(map_.sem);
        return true;
    }

    std::mutex mutex_;
    mmap_s map_{};
};

} // namespace ovx_server
