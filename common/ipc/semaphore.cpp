// Cross-process locks: an exclusive lockf() record lock over a whole file, and the
// single-instance check built on one.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"

namespace {

// lockf() works from the current file position; the descriptor is never read or written, so
// that position is 0 and length 0 covers the whole file and anything appended later.
bool apply_lock(semaphore_p sem, int cmd) {
    if (sem == nullptr)
        return false;
    int rc;
    do {
        rc = lockf(sem->fd, cmd, 0);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

extern "C" {

semaphore_p ovx_int_createSemaphore(const char* path) {
    if (path == nullptr)
        return nullptr;
    // Close-on-exec: a program started later has no business with this lock file.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        ovx_int_my_perror("open: ");
        return nullptr;
    }
    auto* sem = static_cast<semaphore_p>(ovx_int_my_malloc(sizeof(semaphore_t)));
    sem->fd = fd;
    return sem;
}

void ovx_int_closeSemaphore(semaphore_p sem) {
    if (sem == nullptr)
        return;
    close(sem->fd);
    free(sem);
}

bool ovx_int_lockSemaphore(semaphore_p sem) { return apply_lock(sem, F_LOCK); }

// Routine outcomes are not logged: a window probes every tracker's lock several times a second.
// Callers log what a refusal means to them.
bool ovx_int_tryLockSemaphore(semaphore_p sem) { return apply_lock(sem, F_TLOCK); }

bool ovx_int_boundedLockSemaphore(semaphore_p sem, long limit_us) {
    using namespace std::chrono;
    if (sem == nullptr)
        return false;
    // Called on every frame of a game: no log line per attempt, or the log would grow by
    // hundreds of lines a second while the other process keeps the lock.
    const auto deadline = steady_clock::now() + microseconds(std::max(limit_us, 0L));
    microseconds pause{50};
    for (;;) {
        if (apply_lock(sem, F_TLOCK))
            return true;
        // Only "held by another process" is worth waiting for; a bad descriptor stays bad.
        if (errno != EACCES && errno != EAGAIN)
            return false;
        const auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        // Short first pauses catch a holder that is only copying a few bytes; doubling keeps
        // the number of system calls small when it holds on for longer. The last attempt
        // falls on the deadline itself.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, microseconds{500});
    }
}

bool ovx_int_testLockSemaphore(semaphore_p sem) { return apply_lock(sem, F_TEST); }

bool ovx_int_unlockSemaphore(semaphore_p sem) { return apply_lock(sem, F_ULOCK); }

int ovx_int_server_running_already(const char* lockName, bool isAbsolute, semaphore_p* psem, bool should_lock) {
    char* owned = nullptr;
    const char* path = lockName;
    if (!isAbsolute) {
        owned = ovx_int_get_default_file_name(lockName);
        path = owned;
    }
    if (path == nullptr) {
        ovx_int_log_message("Can't determine pref file path!\n");
        return -1;
    }
    semaphore_p sem = ovx_int_createSemaphore(path);
    if (sem == nullptr) {
        free(owned);
        ovx_int_log_message("Can't create semaphore!\n");
        return -1;
    }
    bool free_of_others = should_lock ? ovx_int_tryLockSemaphore(sem) : ovx_int_testLockSemaphore(sem);
    // A probe (should_lock false) finding the lock held is the usual answer, not worth a line.
    const int result = free_of_others ? 0 : 1;
    if (!free_of_others && should_lock)
        ovx_int_log_message("'%s' is locked by another process\n", path);
    free(owned);
    if (psem != nullptr) {
        *psem = sem;
    } else {
        ovx_int_closeSemaphore(sem);
    }
    return result;
}

} // extern "C"
