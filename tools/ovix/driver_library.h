// A driver library opened from the driver directory (OVIX_LIB_DIR or the installation's), to
// call the functions it exports for configuration tools.
#pragma once

#include <string>

namespace ovix_cli {

class DriverLibrary {
  public:
    explicit DriverLibrary(const std::string& base_name);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    // Why the library could not be opened.
    const std::string& error() const { return error_; }
    // The exported function, or null (with error() set).
    void* symbol(const char* name);

  private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

// Runs fn with standard output sent to /dev/null: driver probes print their own findings there.
template <typename Fn>
auto quietly(Fn fn) -> decltype(fn());

// Both answer the saved standard output for restore_stdout.
int silence_stdout();
int stdout_to_stderr();
void restore_stdout(int saved);

template <typename Fn>
auto quietly(Fn fn) -> decltype(fn()) {
    int saved = silence_stdout();
    auto result = fn();
    restore_stdout(saved);
    return result;
}

} // namespace ovix_cli
