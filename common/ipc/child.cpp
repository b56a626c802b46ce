// Starting one child program and collecting its end.
#include <atomic>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"

namespace {

constexpr uint32_t child_poll_us = 100000;

// 0 once the end was collected: waitpid(0, ...) would reap any child of the process group,
// children the application started itself included, so 0 is never handed to it.
std::atomic<pid_t> child{0};

// True when this call collected the end of the child; status receives the wait status.
bool collect_child(int* status) {
    pid_t pid = child.load();
    if (pid <= 0)
        return false;
    pid_t rc;
    do {
        rc = waitpid(pid, status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc != pid)
        return false;
    child.store(0);
    return true;
}

} // namespace

extern "C" {

bool ovx_int_fork_child(char** args, bool* is_child) {
    if (is_child != nullptr)
        *is_child = false;
    if (args == nullptr || args[0] == nullptr)
        return false;
    pid_t pid = fork();
    if (pid < 0) {
        ovx_int_my_perror("fork");
        return false;
    }
    if (pid > 0) {
        child.store(pid);
        return true;
    }
    if (is_child != nullptr)
        *is_child = true;
    execv(args[0], args);
    ovx_int_my_perror("execv");
    ovx_int_log_message("Child should quit now...\n");
    return false;
}

bool ovx_int_child_alive(void) {
    int status = 0;
    return !collect_child(&status);
}

bool ovx_int_wait_child_exit(int limit) {
    if (limit < 1)
        limit = 1;
    for (int poll = 0; poll < limit; ++poll) {
        ovx_int_usleep(child_poll_us);
        int status = 0;
        if (collect_child(&status))
            return !WIFSIGNALED(status);
    }
    return false;
}

pid_t ovx_int_get_child_pid(void) { return child.load(); }

} // extern "C"
