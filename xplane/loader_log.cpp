// The loader's log runs before, and without, the client library's logging, so it keeps a small
// file of its own in the user's private log directory ($XDG_RUNTIME_DIR/ovix, else
// /tmp/ovix-<uid>, made 0700 and checked). The file is made by mkstemps: a new name, mode 0600.
#include <fcntl.h>
#include <limits.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/utils/utils.h"
#include "xplane/loader_internal.h"
#include "xplane/ovix_loader.h"

namespace {

constexpr const char* log_name = "/xplane-XXXXXX.log";
constexpr int log_suffix = 4; // ".log"

FILE* log_f = nullptr;
bool log_failed = false; // creation failed once: use standard error from then on
std::string logfname;

FILE* open_log() {
    if (log_f != nullptr || log_failed)
        return log_f;
    std::array<char, PATH_MAX> dir{};
    if (ovx_int_get_runtime_dir(dir.data(), dir.size())) {
        std::string name = std::string(dir.data()) + log_name;
        int fd = mkostemps(name.data(), log_suffix, O_CLOEXEC);
        if (fd >= 0) {
            log_f = fdopen(fd, "a");
            if (log_f == nullptr)
                close(fd);
            else
                logfname = name;
        }
    }
    if (log_f == nullptr) {
        log_failed = true;
        std::fprintf(stderr, "ovix: can't create the plug-in's log file in the private log directory "
                             "($XDG_RUNTIME_DIR/ovix or /tmp/ovix-%u), logging to standard error\n",
                     static_cast<unsigned>(geteuid()));
        return nullptr;
    }
    return log_f;
}

} // namespace

extern "C" void ovix_log(const char* format, ...) {
    FILE* out = open_log();
    if (out == nullptr)
        out = stderr;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(out, format, ap);
    va_end(ap);
    std::fflush(out);
}

namespace ovix_loader {

std::string log_path() { return log_f != nullptr ? logfname : std::string(); }

void close_log() {
    if (log_f != nullptr)
        std::fclose(log_f);
    log_f = nullptr;
    log_failed = false;
    logfname.clear();
}

} // namespace ovix_loader
