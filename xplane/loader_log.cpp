// The loader's log runs before, and without, the client library's logging, so it keeps a small
// file of its own. The file is made by mkstemp: a new name that nobody else can have prepared
// (no symbolic link, no file of another user), mode 0600.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "xplane/loader_internal.h"
#include "xplane/ovix_loader.h"

namespace {

FILE* log_f = nullptr;
bool log_failed = false; // creation failed once: use standard error from then on
char logfname[] = "/tmp/ovixXXXXXX";
constexpr char log_pattern[] = "/tmp/ovixXXXXXX";

FILE* open_log() {
    if (log_f != nullptr || log_failed)
        return log_f;
    int fd = mkstemp(logfname);
    if (fd >= 0) {
        log_f = fdopen(fd, "a");
        if (log_f == nullptr)
            close(fd);
    }
    if (log_f == nullptr) {
        log_failed = true;
        std::string(log_pattern).copy(logfname, sizeof logfname - 1);
        std::fprintf(stderr, "ovix: can't create the log file %s, logging to standard error\n", log_pattern);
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

std::string log_path() { return log_f != nullptr ? std::string(logfname) : std::string(); }

void close_log() {
    if (log_f != nullptr)
        std::fclose(log_f);
    log_f = nullptr;
    log_failed = false;
    std::string(log_pattern).copy(logfname, sizeof logfname - 1);
}

} // namespace ovix_loader
