/*
 * Opens a driver library, looks up its exports, and lets callers divert standard output while such
 * code runs. A DriverLibrary owns its handle until it is destroyed, so pointers from symbol() must
 * not outlive it. The descriptor that silence_stdout() or stdout_to_stderr() returns goes back to
 * restore_stdout() once, which closes it.
 */
#include "tools/ovix/driver_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/utils/utils.h"

namespace ovix_cli {

DriverLibrary::DriverLibrary(const std::string& base_name) {
    char* p = ovx_int_get_lib_path(base_name.c_str());
    path_ = p != nullptr ? p : base_name;
    std::free(p);
    // Tested before dlopen so that a missing driver gets its own plain message instead of the
    // loader's.
    if (access(path_.c_str(), F_OK) != 0) {
        error_ = path_ + " is not there (that driver is not built or not installed)";
        return;
    }
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* e = dlerror();
        error_ = e != nullptr ? e : "cannot be loaded";
    }
}

DriverLibrary::~DriverLibrary() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

void* DriverLibrary::symbol(const char* name) {
    if (handle_ == nullptr)
        return nullptr;
    dlerror();
    void* s = dlsym(handle_, name);
    if (s == nullptr)
        error_ = path_ + " does not export " + name;
    return s;
}

int silence_stdout() {
    // Text still in stdio's buffer would otherwise come out at the new target, so it is flushed
    // before descriptor 1 changes.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
    return saved;
}

int stdout_to_stderr() {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return saved;
}

void restore_stdout(int saved) {
    // Flushed while descriptor 1 still points at the substitute, so text buffered meanwhile does
    // not reach the real output.
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
}

} // namespace ovix_cli
