// Named fifos: creation, a writer that never blocks, an exclusive reader guarded by a lock file,
// polling and single-call transfers.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"

namespace {

// With waitForOpen set, a one-second sleep follows each attempt that finds no reader, so an absent
// reader holds the caller for about three seconds before -1.
constexpr int write_open_attempts = 3;

// Takes the address of the handle, which may be the caller's own lock_sem, so that after the close
// nobody is left holding a stale semaphore.
void release_lock(semaphore_p* lock) {
    ovx_int_unlockSemaphore(*lock);
    ovx_int_closeSemaphore(*lock);
    *lock = nullptr;
}

// A write to a fifo whose reader has gone raises SIGPIPE, which would end the whole process
// (a game, or the tracker). Block it on this thread for the one write and swallow the signal if
// the write raised it, so the caller only sees EPIPE.
ssize_t write_without_sigpipe(int fd, const void* buf, size_t size) {
    sigset_t pipe_only, old_mask, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // Sampled before blocking: a SIGPIPE that was already pending has another origin, and
    // swallowing it below would lose a signal this write did not raise.
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
    ssize_t written = write(fd, buf, size);
    int saved = errno;
    if (written < 0 && saved == EPIPE && !was_pending) {
        // The zero timeout makes this a check rather than a wait: if no signal is pending, for
        // instance because the process ignores SIGPIPE, the call fails with EAGAIN and the loop
        // ends.
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    // The old mask may leave SIGPIPE unblocked, so it returns only after the signal was consumed;
    // restoring it earlier would deliver the signal.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = saved;
    return written;
}

} // namespace

extern "C" {

// True means a fifo stands at path, found or newly made. Anything else there is removed first, but
// a directory only when empty, since rmdir refuses others and the call then fails.
bool ovx_int_make_fifo(const char* path) {
    if (path == nullptr) {
        ovx_int_log_message("Name must be set! (NULL passed)\n");
        return false;
    }
    struct stat st {};
    if (stat(path, &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            return true; // the usual case (a window sends to a fifo many times): no line
        if (S_ISDIR(st.st_mode)) {
            ovx_int_log_message("Directory exists! Will try to remove it.\n");
            if (rmdir(path) != 0) {
                ovx_int_my_perror("rmdir");
                return false;
            }
        } else {
            ovx_int_log_message("File exists, but it is not a fifo! Will try to remove it.\n");
            if (unlink(path) != 0) {
                ovx_int_my_perror("unlink");
                return false;
            }
        }
    }
    if (mkfifo(path, 0600) != 0) {
        ovx_int_my_perror("mkfifo");
        return false;
    }
    ovx_int_log_message("Fifo created!\n");
    return true;
}

int ovx_int_open_fifo_for_writing(const char* path, bool waitForOpen) {
    if (!ovx_int_make_fifo(path)) {
        ovx_int_log_message("Failed to create fifo for writing!\n");
        return -1;
    }
    for (int attempt = 0; attempt < write_open_attempts; ++attempt) {
        // O_NONBLOCK makes the open fail with ENXIO while no reader has the fifo open, instead of
        // blocking. It stays on the descriptor, so later writes don't wait for room either.
        int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        int err = errno;
        ovx_int_my_perror("open_fifo_for_writing");
        // Only a missing reader can cure itself with time; other errors end the attempts at once.
        if (err != ENXIO) {
            errno = err;
            ovx_int_my_perror("open@open_fifo_for_writing");
            return -1;
        }
        if (!waitForOpen)
            return -1;
        ovx_int_usleep(1000000);
    }
    return -1;
}

// The lock is taken before the fifo is touched, so a second reader is turned away without altering
// it. On success the caller owns both the descriptor and the lock in lock_sem; failures after the
// lock attempt leave that handle null.
int ovx_int_open_fifo_exclusive(const char* path, semaphore_p* lock_sem) {
    if (path == nullptr)
        return -1;
    semaphore_p local = nullptr;
    semaphore_p* lock = lock_sem != nullptr ? lock_sem : &local;
    *lock = nullptr;
    char* lock_name = nullptr;
    if (asprintf(&lock_name, "%s.lock", path) < 0)
        return -1;
    if (ovx_int_server_running_already(lock_name, true, lock, true) != 0) {
        ovx_int_log_message("Fifo %s (lock %s) could not be locked, closing it!\n", path, lock_name);
        ovx_int_closeSemaphore(*lock);
        *lock = nullptr;
        free(lock_name);
        return -1;
    }
    free(lock_name);
    if (!ovx_int_make_fifo(path)) {
        release_lock(lock);
        ovx_int_log_message("Fifo %s could not be created!\n", path);
        return -1;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd > 0) {
        ovx_int_log_message("Fifo %s (fd %d) opened and locked!\n", path, fd);
        return fd;
    }
    if (fd == 0)
        close(fd); // standard input was closed and we got its number: not usable as a fifo
    release_lock(lock);
    return -1;
}

// Tries numbers 0 to max - 1 and keeps the first fifo it can lock. With "p%d" and max 3, if p0 is
// locked elsewhere, p1 is opened and num becomes 1; if all fail, num is 3 and name stays null. The
// caller must free the returned name.
int ovx_int_open_unique_fifo(char** name, int* num, const char* name_template, int max, semaphore_p* lock_sem) {
    if (name == nullptr || num == nullptr || name_template == nullptr)
        return -1;
    *name = nullptr;
    if (max <= 0) {
        *num = 0;
        return -1;
    }
    for (int i = 0; i < max; ++i) {
        char* candidate = nullptr;
        // The caller's template holds exactly one integer conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        int formatted = asprintf(&candidate, name_template, i);
#pragma GCC diagnostic pop
        // After a failed asprintf the content of candidate is undefined, so it must be neither
        // used nor freed.
        if (formatted < 0)
            continue;
        int fd = ovx_int_open_fifo_exclusive(candidate, lock_sem);
        if (fd >= 0) {
            *name = candidate;
            *num = i;
            return fd;
        }
        free(candidate);
    }
    *num = max;
    return -1;
}

int ovx_int_pipe_poll(int fd, int timeout_ms, bool* hangup) {
    if (hangup != nullptr)
        *hangup = false;
    pollfd pfd{fd, POLLIN, 0};
    int rc = poll(&pfd, 1, timeout_ms);
    if (rc < 0) {
        ovx_int_my_perror("poll");
        return -1;
    }
    if (rc == 0)
        return 0;
    // Tested before the other flags so that hangup tells a departed writer from a failed poll,
    // both of which return -1.
    if ((pfd.revents & POLLHUP) != 0) {
        if (hangup != nullptr)
            *hangup = true;
        return -1;
    }
    if ((pfd.revents & (POLLERR | POLLNVAL)) != 0)
        return -1;
    return rc;
}

// Returns the byte count, which may be less than size. 0 means no writer has the fifo open; on a
// non-blocking descriptor, a connected but silent writer gives -EAGAIN instead.
ssize_t ovx_int_fifo_receive(int fd, void* buf, size_t size) {
    ssize_t got = read(fd, buf, size);
    if (got < 0) {
        int err = errno;
        ovx_int_my_perror("read@fifo_receive");
        return -err;
    }
    return got;
}

int ovx_int_fifo_send(int fd, const void* buf, size_t size) {
    if (fd <= 0)
        return -1;
    ssize_t written = write_without_sigpipe(fd, buf, size);
    if (written < 0) {
        int err = errno;
        ovx_int_log_message("Write @fd %d failed:\n", fd);
        errno = err;
        ovx_int_my_perror("write@pipe_send");
        return -err;
    }
    // Writes of up to PIPE_BUF bytes (4096 on Linux) are atomic: they fit whole or fail with
    // EAGAIN above. Only a longer message can arrive here cut short.
    if (static_cast<size_t>(written) != size) {
        // A non-blocking fifo takes only what fits; the rest of the message is lost.
        ovx_int_log_message("Write @fd %d failed:\n", fd);
        ovx_int_log_message("write@pipe_send: only %zd of %zu bytes written\n", written, size);
        return -EAGAIN;
    }
    return 0;
}

} // extern "C"
