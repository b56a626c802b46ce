// File access of the preferences store: reading the file whole, replacing it atomically, and
// the lock that serialises writers in different processes.
#pragma once

#include <string>

namespace ovx::prefs {

// Reads the whole file into text; answers 0 or the errno of the failure.
int read_whole_file(const std::string& path, std::string& text);

// Replaces path by a file holding text: a temporary file in the same directory (mkstemp),
// written, fsync'ed and renamed over the old one. Creates the directory when it is missing.
// On any failure the old file is left as it was, the temporary removed, the failure logged.
bool replace_file_atomically(const std::string& path, const std::string& text);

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
