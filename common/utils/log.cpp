// The per-process log: the first message picks and locks one of five log slots, every message
// is stamped with the local time and flushed at once.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/utils/error_text.h"
#include "common/utils/utils.h"
#include "ovix/version.h"

namespace {

constexpr int log_slots = 5;
constexpr int open_attempts = 5;
// A reused slot keeps the earlier processes' lines, but only while it is small: the slots live
// in $XDG_RUNTIME_DIR, a memory file system of limited size, and appending forever would fill
// it. A slot that has grown past this is emptied by the next process that takes it.
constexpr off_t reused_slot_limit = 4 * 1024 * 1024;

// Slot names are "ovix00.log" .. "ovix04.log" in the per-user run-time directory. The
// environment variable OVIX_LOG_DIR, read only when set and non-empty, replaces that directory:
// tests use it to keep their slots in a private directory instead of racing other processes on
// the real ones. Production never sets it.
constexpr const char* logfile_template = "%s/ovix%02d.log";

// One lock serialises the choice of the log file and every whole message, so two threads never
// both open a slot and never interleave the pieces of their lines.
std::mutex log_mutex;
char* logfile_name = nullptr;
FILE* output_stream = nullptr; // null until a slot is held
bool initialised = false;
bool closed = false; // the library is being unloaded or the process ends

// Without a slot the messages go to stderr, unless that is a terminal: a program's user sees
// only the program's own messages, never its log. One line then says where the log went.
FILE* current_stream() {
    if (output_stream != nullptr)
        return output_stream;
    return isatty(STDERR_FILENO) != 0 ? nullptr : stderr;
}

// A child made by fork() would inherit log_mutex locked if another thread was writing at that
// moment and then hang on its first message; holding the lock across fork() prevents that.
void lock_before_fork() { log_mutex.lock(); }
void unlock_after_fork() { log_mutex.unlock(); }
[[maybe_unused]] const int fork_handlers_installed =
    pthread_atfork(lock_before_fork, unlock_after_fork, unlock_after_fork);

} // namespace

namespace {

// Closes the log when the library holding this copy of the logger is unloaded (or the process
// ends): a program that loads and unloads libovix again and again must not keep a descriptor,
// and with it the slot's lock, for every round.
struct LogCloser {
    ~LogCloser() {
        std::lock_guard lock(log_mutex);
        if (output_stream != nullptr)
            std::fclose(output_stream);
        output_stream = nullptr;
        std::free(logfile_name);
        logfile_name = nullptr;
        closed = true;
    }
};
LogCloser log_closer;

// False when there is no safe directory for the slots.
bool slot_directory(std::array<char, PATH_MAX>& dir) {
    const char* env = std::getenv("OVIX_LOG_DIR");
    if (env != nullptr && *env != '\0') {
        const int n = std::snprintf(dir.data(), dir.size(), "%s", env);
        return n > 0 && static_cast<std::size_t>(n) < dir.size();
    }
    return ovx_int_get_runtime_dir(dir.data(), dir.size());
}

bool slot_name(std::array<char, PATH_MAX>& buf, const char* dir, int slot) {
    const int n = std::snprintf(buf.data(), buf.size(), logfile_template, dir, slot);
    return n > 0 && static_cast<std::size_t>(n) < buf.size();
}

// Opens without following a symbolic link and accepts only a regular file of our own, so a
// planted link or another user's file in a shared directory is never written to.
bool set_logfile_locked(char* fname) {
    if (output_stream != nullptr)
        return false; // one log per process; a second file would also drop the first one's lock
    const int fd = open(fname, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    FILE* f = fdopen(fd, "a+");
    if (f == nullptr) {
        close(fd);
        return false;
    }
    // lockf() locks from the current offset: from the start, length 0 covers the whole file.
    if (std::fseek(f, 0, SEEK_SET) != 0 || lockf(fd, F_TLOCK, 0) != 0) {
        std::fclose(f); // refused: another live process holds this slot; stderr stays in use
        return false;
    }
    if (st.st_size > reused_slot_limit && ftruncate(fd, 0) != 0) {
        std::fclose(f); // an oversized slot that cannot be emptied is not taken
        return false;
    }
    logfile_name = fname;
    output_stream = f;
    return true;
}

bool take_slot(const char* name) {
    char* owned = strdup(name);
    if (owned == nullptr)
        return false;
    if (set_logfile_locked(owned))
        return true;
    std::free(owned);
    return false;
}

bool open_logfile_locked() {
    if (output_stream != nullptr)
        return true;
    if (closed)
        return false;
    std::array<char, PATH_MAX> dir_buf{};
    if (!slot_directory(dir_buf))
        return false;
    const char* dir = dir_buf.data();
    std::array<char, PATH_MAX> name{};
    std::array<time_t, log_slots> stamps{};
    for (int slot = 0; slot < log_slots; ++slot) {
        if (!slot_name(name, dir, slot))
            return false;
        if (ovx_int_test_file(name.data(), &stamps[slot]))
            return take_slot(name.data());
    }
    int oldest = -1;
    for (int slot = 0; slot < log_slots; ++slot) {
        if (stamps[slot] != 0 && (oldest < 0 || stamps[slot] < stamps[oldest]))
            oldest = slot;
    }
    if (oldest < 0 || !slot_name(name, dir, oldest))
        return false;
    return take_slot(name.data());
}

void write_time_stamp(FILE* out) {
    std::array<char, 80> stamp{};
    const time_t now = std::time(nullptr);
    struct tm local{};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp.data(), stamp.size(), "%a %Y-%m-%d %H:%M:%S %Z", &local) == 0)
        stamp[0] = '\0';
    std::fprintf(out, "[%s] ", stamp.data());
}

} // namespace

extern "C" {

// lstat, not stat: a symbolic link in a slot gets time stamp 0 and is never chosen, and a
// dangling one does not count as a free slot. Files of other users are skipped as well, since
// they could never be opened.
bool ovx_int_test_file(const char* fname, time_t* ts) {
    *ts = 0;
    struct stat st{};
    if (lstat(fname, &st) != 0)
        return errno == ENOENT;
    if (S_ISREG(st.st_mode) && st.st_uid == geteuid())
        *ts = st.st_mtime;
    return false;
}

bool ovx_int_set_logfile(char* fname) {
    std::lock_guard lock(log_mutex);
    return set_logfile_locked(fname);
}

bool ovx_int_open_logfile(void) {
    std::lock_guard lock(log_mutex);
    return open_logfile_locked();
}

const char* ovx_int_get_logfile_name(void) {
    std::lock_guard lock(log_mutex);
    return logfile_name;
}

void ovx_int_valog_message(const char* format, va_list ap) {
    std::lock_guard lock(log_mutex);
    if (!initialised) {
        initialised = true;
        for (int attempt = 0; attempt < open_attempts; ++attempt) {
            if (open_logfile_locked())
                break;
        }
        if (FILE* out = current_stream(); out != nullptr)
            std::fprintf(out, "Ovix version %s\n", OVIX_VERSION);
        else if (!closed)
            std::fprintf(stderr, "ovix: no log file could be opened (all in use, or no private log directory); "
                                 "this program's log messages are dropped\n");
    }
    FILE* out = current_stream();
    if (out == nullptr)
        return;
    write_time_stamp(out);
    std::vfprintf(out, format, ap);
    std::fflush(out);
}

void ovx_int_log_message(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ovx_int_valog_message(format, ap);
    va_end(ap);
}

void ovx_int_my_perror(const char* label) {
    const int err = errno;
    std::array<char, ovx_utils::error_text_size> error_buf{};
    const char* text = ovx_utils::error_text(err, error_buf.data(), error_buf.size());
    if (text == nullptr)
        ovx_int_log_message("Error %d getting error description for errno = %d!\n", errno, err);
    else
        ovx_int_log_message("%s: %s\n", label, text);
    errno = err;
}

} // extern "C"
