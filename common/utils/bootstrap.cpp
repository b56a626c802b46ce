// Temporary minimal utilities so the tree links while the full logger is written.
// Replaced by the real log, paths and memory modules.
#include "common/utils/utils.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ovix/version.h"

extern "C" {

// Writes messages straight to stderr, takes a few settings from environment variables and builds
// strings and paths on the heap, which the caller must free. ovx_int_log_message and, through it,
// ovx_int_my_perror end in this one function, whose flush puts each message out before the call
// returns. The log file functions and some of the path lookups give a fixed null or false whatever
// they are passed.
void ovx_int_valog_message(const char* format, va_list ap) {
    vfprintf(stderr, format, ap);
    fflush(stderr);
}

void ovx_int_log_message(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ovx_int_valog_message(format, ap);
    va_end(ap);
}

void ovx_int_my_perror(const char* label) { ovx_int_log_message("%s: %s\n", label, strerror(errno)); }
const char* ovx_int_get_logfile_name(void) { return nullptr; }

dbg_flag_type ovx_int_get_dbg_flag(int flag) {
    const char* v = getenv("OVIX_DBG");
    return (v != nullptr && strchr(v, flag) != nullptr) ? DBG_ON : DBG_OFF;
}

void ovx_int_usleep(uint32_t usec) {
    // 1500000 microseconds become 1 second and 500000 * 1000 = 500000000 nanoseconds; the split
    // keeps the nanosecond part below one second, as nanosleep requires.
    timespec ts{static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
    // A signal ends the sleep early and leaves the remaining time in ts, so the next round sleeps
    // only for the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void* ovx_int_my_malloc(size_t size) {
    void* p = malloc(size);
    if (p == nullptr)
        abort();
    return p;
}

char* ovx_int_my_strdup(const char* s) {
    char* p = strdup(s);
    if (p == nullptr)
        exit(1);
    return p;
}

char* ovx_int_my_strcat(const char* s1, const char* s2) {
    char* p = nullptr;
    if (asprintf(&p, "%s%s", s1, s2) < 0)
        return nullptr;
    return p;
}

void ovx_int_strlower(char* s) {
    for (; *s; ++s)
        *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
}

// Null when HOME is unset; a null name selects ovix1.conf.
char* ovx_int_get_default_file_name(const char* name) {
    const char* home = getenv("HOME");
    if (home == nullptr)
        return nullptr;
    char* p = nullptr;
    if (asprintf(&p, "%s/.config/ovix/%s", home, name ? name : "ovix1.conf") < 0)
        return nullptr;
    return p;
}

char* ovx_int_get_app_path(const char*) { return nullptr; }
char* ovx_int_get_data_path(const char*) { return nullptr; }
char* ovx_int_get_data_path_prefix(const char* data, const char* prefix) {
    char* p = nullptr;
    // Prefix "/usr/bin" with data "x" gives "/usr/bin/../share/ovix/x", a directory beside the
    // prefix, not below it.
    if (asprintf(&p, "%s/../share/ovix/%s", prefix, data) < 0)
        return nullptr;
    return p;
}
char* ovx_int_get_resource_path(const char*, const char*) { return nullptr; }
char* ovx_int_get_lib_path(const char* libname) {
    const char* dir = getenv("OVIX_LIB_DIR");
    char* p = nullptr;
    if (asprintf(&p, "%s/%s.so.0", dir ? dir : OVIX_LIB_DIR_DEFAULT, libname) < 0)
        return nullptr;
    return p;
}
bool ovx_int_test_file(const char*, time_t*) { return false; }
bool ovx_int_set_logfile(char*) { return false; }
bool ovx_int_open_logfile(void) { return false; }
}
