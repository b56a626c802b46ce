// File access of the preferences store: reading the file whole, replacing it atomically, and
// the lock that serialises writers in different processes.
#pragma once

#include <string>

namespace ovx::prefs {

// Files larger than this are refused unread: no configuration comes near it, and a runaway
// file must not stall a game that loads its settings.
constexpr size_t max_file_size = 1024 * 1024;

// errno-style answer of read_whole_file for a FIFO, device or socket.
constexpr int ENOTREGULAR = -1000;

// Reads the whole regular file (at most max_file_size bytes) into text; answers 0 or the
// errno of the failure (EISDIR, ENOTREGULAR, EFBIG, ...). Never blocks on a FIFO.
int read_whole_file(const std::string& path, std::string& text);
// A user-facing text for an answer of read_whole_file.
std::string describe_read_error(int err);

// Empty when path may be replaced: it is missing, a regular file, or a symbolic link to a
// regular file of the effective user that group and others cannot write. Otherwise the reason.
std::string check_write_target(const std::string& path);

// Replaces path by a file holding text: a temporary file in the same directory (mkstemp),
// written, fsync'ed and renamed over the old one (over a link's target, when
// check_write_target allows it). Creates the directory when it is missing. On any failure the
// old file is left as it was, the temporary removed, the failure logged and described for the
// user in *error.
bool replace_file_atomically(const std::string& path, const std::string& text,
                             std::string* error = nullptr);

// Creates the directory of path and its parents (mode 0700) when missing; logs failures.
bool make_parent_directory(const std::string& path);

// Exclusive advisory lock on "<path>.lock", held for the object's life. Every writer takes it
// before it re-reads the file and releases it after the rename, so two processes changing
// different keys never lose each other's changes.
class WriterLock {
  public:
    explicit WriterLock(const std::string& path);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

} // namespace ovx::prefs
