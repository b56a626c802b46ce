// The per-process log: the first message picks and locks a log slot (or joins the one another
// copy of the logger in this process holds), every message is stamped with the local time and
// flushed at once, and a log that grows too big is trimmed to its start and its latest lines.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "common/utils/error_text.h"
#include "common/utils/utils.h"
#include "ovix/version.h"

namespace {

constexpr int log_slots = OVX_LOG_SLOTS;
constexpr int reused_slots = OVX_LOG_SLOTS_REUSED;
constexpr int open_attempts = 5;
// The slots live in $XDG_RUNTIME_DIR, a memory file system of limited size: no log may grow
// without bound. A log is trimmed while it runs once it passes slot_limit, keeping its first
// kept_head bytes (the start-up: version, device, the first failure) and its latest kept_tail.
// A slot still past the limit when it is taken again (a process that ended at the wrong moment)
// is emptied instead.
constexpr off_t slot_limit = 1024 * 1024;
constexpr off_t kept_head = 64 * 1024;
constexpr off_t kept_tail = 256 * 1024;
// The line a trimmed log holds where lines were left out, before the number of bytes.
constexpr char left_out_prefix[] = "[...] ";
// Bytes written between two looks at the log's size.
constexpr std::size_t size_check_interval = 16 * 1024;

// Slot names are "ovix00.log" .. "ovix15.log" in the per-user run-time directory. The
// environment variable OVIX_LOG_DIR, read only when set and non-empty, replaces that directory:
// tests use it to keep their slots in a private directory instead of racing other processes on
// the real ones. Production never sets it.
constexpr const char* logfile_template = "%s/ovix%02d.log";

// One lock serialises the choice of the log file and every whole message, so two threads never
// both open a slot and never interleave the pieces of their lines.
std::mutex log_mutex;
char* logfile_name = nullptr;
FILE* output_stream = nullptr; // null until a slot is held
std::size_t written_since_check = 0;
bool joined = false; // writes into the slot another copy of the logger in this process holds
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

bool own_regular_file(int fd, struct stat* st) {
    return fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_uid == geteuid();
}

void use_stream(char* fname, FILE* f) {
    logfile_name = fname;
    output_stream = f;
    written_since_check = 0;
}

// Opens without following a symbolic link and accepts only a regular file of our own, so a
// planted link or another user's file in a shared directory is never written to. The slot is
// held by flock, which belongs to this open file: another copy of the logger in this process
// can open, write and close the same file without touching the lock (a lockf lock would go
// with the first close of any descriptor of the file in the process).
bool set_logfile_locked(char* fname) {
    if (output_stream != nullptr)
        return false; // one log per process
    const int fd = open(fname, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st{};
    if (!own_regular_file(fd, &st) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd); // not ours, or another live process holds this slot
        return false;
    }
    if (st.st_size > slot_limit && ftruncate(fd, 0) != 0) {
        close(fd); // an oversized slot that cannot be emptied is not taken
        return false;
    }
    FILE* f = fdopen(fd, "a");
    if (f == nullptr) {
        close(fd);
        return false;
    }
    use_stream(fname, f);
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

// The slot another copy of the logger in this process already writes (a program that links
// libovx and libovix has two): found among this process's open descriptors, and joined, so a
// process never takes two slots. No lock is taken: the other copy's holds the slot.
bool join_own_slot(const char* dir) {
    std::array<std::pair<dev_t, ino_t>, log_slots> files{};
    std::array<char, PATH_MAX> name{};
    bool any = false;
    for (int slot = 0; slot < log_slots; ++slot) {
        struct stat st{};
        if (slot_name(name, dir, slot) && lstat(name.data(), &st) == 0 && S_ISREG(st.st_mode)) {
            files[slot] = {st.st_dev, st.st_ino};
            any = true;
        }
    }
    if (!any)
        return false;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return false;
    int found = -1;
    while (found < 0) {
        const dirent* e = readdir(fds);
        if (e == nullptr)
            break;
        struct stat st{};
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == dirfd(fds) || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        for (int slot = 0; slot < log_slots && found < 0; ++slot) {
            if (files[slot].second != 0 && files[slot] == std::make_pair(st.st_dev, st.st_ino))
                found = slot;
        }
    }
    closedir(fds);
    if (found < 0 || !slot_name(name, dir, found))
        return false;
    const int fd = open(name.data(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || !own_regular_file(fd, &st) || std::make_pair(st.st_dev, st.st_ino) != files[found]) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    char* owned = strdup(name.data());
    FILE* f = owned != nullptr ? fdopen(fd, "a") : nullptr;
    if (f == nullptr) {
        std::free(owned);
        close(fd);
        return false;
    }
    use_stream(owned, f);
    joined = true;
    return true;
}

// Candidates in order: the missing reused slots, then the reused ones oldest first (lower slot
// first among equals), then the others the same way; a slot held by a live process is passed
// over. Links, directories and other users' files are never candidates.
bool open_logfile_locked() {
    if (output_stream != nullptr)
        return true;
    if (closed)
        return false;
    std::array<char, PATH_MAX> dir_buf{};
    if (!slot_directory(dir_buf))
        return false;
    const char* dir = dir_buf.data();
    if (join_own_slot(dir))
        return true;
    std::array<char, PATH_MAX> name{};
    for (const auto& [first, last] : {std::pair{0, reused_slots}, std::pair{reused_slots, log_slots}}) {
        std::vector<std::pair<time_t, int>> existing;
        for (int slot = first; slot < last; ++slot) {
            time_t stamp = 0;
            if (!slot_name(name, dir, slot))
                return false;
            if (ovx_int_test_file(name.data(), &stamp)) {
                if (take_slot(name.data()))
                    return true;
            } else if (stamp != 0) {
                existing.emplace_back(stamp, slot);
            }
        }
        std::sort(existing.begin(), existing.end());
        for (const auto& [stamp, slot] : existing) {
            if (slot_name(name, dir, slot) && take_slot(name.data()))
                return true;
        }
    }
    return false;
}

// Cuts a log that passed slot_limit down to its first and its latest lines, with one line in
// between that says so. Only one copy of the logger in the process trims at a time (an open
// file description lock on the first byte; never waited for); a line the other copy appends
// while the file is being trimmed may be lost.
void trim_if_oversized(FILE* out) {
    const int fd = fileno(out);
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size <= slot_limit)
        return;
    struct flock guard{};
    guard.l_type = F_WRLCK;
    guard.l_whence = SEEK_SET;
    guard.l_start = 0;
    guard.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &guard) != 0)
        return;
    // Linux's pwrite on a descriptor in append mode writes at the end whatever the offset: the
    // mode is off while trimming (this copy's writes wait for log_mutex meanwhile).
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_APPEND) == 0 && fstat(fd, &st) == 0 && st.st_size > slot_limit) {
        std::vector<char> buf(static_cast<std::size_t>(std::max(kept_head, kept_tail)));
        // The start, up to its last whole line.
        const ssize_t head = pread(fd, buf.data(), static_cast<std::size_t>(kept_head), 0);
        off_t head_end = 0;
        for (ssize_t i = head - 1; i >= 0; --i) {
            if (buf[static_cast<std::size_t>(i)] == '\n') {
                head_end = i + 1;
                break;
            }
        }
        // A log trimmed before ends its start with the line that says so: that line counts on.
        long long left_out_before = 0;
        {
            off_t line = head_end > 0 ? head_end - 1 : 0;
            while (line > 0 && buf[static_cast<std::size_t>(line - 1)] != '\n')
                --line;
            const std::size_t len = static_cast<std::size_t>(head_end - line);
            if (len > sizeof left_out_prefix - 1 &&
                std::memcmp(buf.data() + line, left_out_prefix, sizeof left_out_prefix - 1) == 0) {
                left_out_before = std::strtoll(buf.data() + line + sizeof left_out_prefix - 1, nullptr, 10);
                head_end = line;
            }
        }
        // The latest lines, from the first line start.
        off_t tail_start = st.st_size - kept_tail;
        const ssize_t tail = pread(fd, buf.data(), static_cast<std::size_t>(kept_tail), tail_start);
        if (head >= 0 && tail > 0) {
            const char* nl = static_cast<const char*>(std::memchr(buf.data(), '\n', static_cast<std::size_t>(tail)));
            const off_t skip = nl != nullptr ? nl - buf.data() + 1 : 0;
            tail_start += skip;
            std::array<char, 160> marker{};
            const int m = std::snprintf(marker.data(), marker.size(), "%s%lld bytes of messages left out here to keep the log small\n",
                                        left_out_prefix, left_out_before + static_cast<long long>(tail_start - head_end));
            const std::size_t kept = static_cast<std::size_t>(tail - skip);
            if (m > 0 && pwrite(fd, marker.data(), static_cast<std::size_t>(m), head_end) == m &&
                pwrite(fd, buf.data() + skip, kept, head_end + m) == static_cast<ssize_t>(kept))
                (void)!ftruncate(fd, head_end + m + static_cast<off_t>(kept));
        }
    }
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags);
    guard.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &guard);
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
        if (FILE* out = current_stream(); out != nullptr && !joined)
            std::fprintf(out, "Ovix version %s\n", OVIX_VERSION); // the file has it already when joined
        else if (!closed)
            std::fprintf(stderr, "ovix: no log file could be opened (all in use, or no private log directory); "
                                 "this program's log messages are dropped\n");
    }
    FILE* out = current_stream();
    if (out == nullptr)
        return;
    write_time_stamp(out);
    const int n = std::vfprintf(out, format, ap);
    std::fflush(out);
    if (out != output_stream)
        return;
    written_since_check += static_cast<std::size_t>(std::max(n, 0)) + 40; // with the stamp
    if (written_since_check >= size_check_interval) {
        written_since_check = 0;
        trim_if_oversized(out);
    }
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
