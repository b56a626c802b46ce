#include "client/server_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/utils/utils.h"

extern char** environ;

namespace ovx_client {
namespace {

constexpr int wait_for_stop_ms = 2000;
constexpr int wait_for_term_ms = 1000;
constexpr int wait_for_kill_ms = 500;

// The started server: its pid for messages, and the pidfd through which alone it is watched,
// signalled and collected.
pid_t server = 0;
int server_fd = -1;
bool ended = false;
// How it ended, once collected: CLD_EXITED with its status, CLD_KILLED or CLD_DUMPED with the
// signal; 0 when someone else collected it (an application that reaps all its children).
int end_code = 0;
int end_status = 0;

int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool send_signal(int sig) { return syscall(SYS_pidfd_send_signal, server_fd, sig, nullptr, 0) == 0; }

// Collects the server's end when it is still ours to collect (an application that reaps all its
// children may have done so); either way it has ended.
void collect() {
    siginfo_t info{};
    int rc;
    while ((rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(server_fd), &info, WEXITED | WNOHANG)) !=
               0 &&
           errno == EINTR) {
    }
    if (rc == 0 && info.si_pid != 0) {
        end_code = info.si_code;
        end_status = info.si_status;
    }
    ended = true;
}

// True once the server has ended, waiting up to limit_ms for it.
bool ended_within(int limit_ms) {
    if (ended || server_fd < 0)
        return true;
    pollfd p{server_fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, limit_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc > 0)
        collect();
    return ended;
}

std::string profile_line(const char* profile) {
    std::string name = profile != nullptr ? profile : "Default";
    return name.substr(0, name.find_first_of("\r\n"));
}

// Every signal the child may have a handler for or ignore goes back to its default.
void all_catchable(sigset_t* set) {
    sigemptyset(set);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaddset(set, sig); // refuses the C library's internal signals by itself
    }
}

// The spawn itself; the attribute objects are released whatever happens.
int spawn(pid_t* pid, char* const* args) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The application's own descriptors, close-on-exec or not, are none of the server's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t defaults, empty;
    all_catchable(&defaults);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(pid, args[0], &actions, &attr, args, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Follows the new child by a pidfd. The child cannot have been reaped by anyone but a handler
// of the application between the spawn and here; a pidfd on a pid that is no longer our child
// (ended and reused in that instant) is refused by waitid, and is then not taken for ours.
bool follow(pid_t pid) {
    server_fd = pidfd_open(pid);
    if (server_fd < 0 && errno == ESRCH) {
        ended = true; // already gone and reaped by the application
        return true;
    }
    if (server_fd < 0) {
        ovx_int_my_perror("pidfd_open");
        return false;
    }
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(server_fd), &info,
               WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) {
        ended = true;
    }
    return true;
}

void forget() {
    if (server_fd >= 0)
        close(server_fd);
    server_fd = -1;
    server = 0;
    ended = false;
    end_code = 0;
    end_status = 0;
}

} // namespace

bool launch_server(const char* profile, const char* shared_file) {
    forget();
    char* found = ovx_int_get_server_path();
    if (found == nullptr) {
        ovx_int_log_message("Can't find the tracking server ovx_server1 (neither PREFIX nor the installation holds it)!\n");
        return false;
    }
    std::string path = found;
    std::free(found);
    std::string name = profile_line(profile);
    std::string file = shared_file;
    std::string pid_text = std::to_string(static_cast<unsigned long>(getpid()));
    std::array<char*, 5> args{path.data(), name.data(), file.data(), pid_text.data(), nullptr};
    ovx_int_log_message("Starting tracking server '%s' (profile '%s', file '%s')\n", path.c_str(),
                        name.c_str(), file.c_str());
    pid_t pid = 0;
    if (const int rc = spawn(&pid, args.data()); rc != 0) {
        errno = rc;
        ovx_int_my_perror("posix_spawn");
        return false;
    }
    server = pid;
    ended = false;
    if (!follow(pid)) {
        // Without a pidfd the server cannot be told from a stranger later: end it now.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        forget();
        return false;
    }
    return true;
}

bool server_gone() {
    if (server == 0)
        return true;
    const bool was_ended = ended;
    if (!ended_within(0))
        return false;
    if (!was_ended)
        ovx_int_log_message("Tracking server (pid %d) has ended!\n", static_cast<int>(server));
    return true;
}

std::string how_server_ended() {
    if (end_code == CLD_EXITED)
        return "exited with status " + std::to_string(end_status);
    if (end_code == CLD_KILLED || end_code == CLD_DUMPED) {
        const char* name = sigabbrev_np(end_status);
        std::string text = "was killed by signal " + std::to_string(end_status);
        if (name != nullptr)
            text += std::string(" (SIG") + name + ")";
        return end_code == CLD_DUMPED ? text + " and dumped core" : text;
    }
    return "ended";
}

void disown_server() {
    // Closing the inherited pidfd is all: the server is the parent's, and only the parent may
    // signal or collect it.
    forget();
}

void end_server(bool stop_written) {
    if (server == 0)
        return;
    const int pid = static_cast<int>(server);
    if (stop_written) {
        if (ended_within(wait_for_stop_ms)) {
            forget();
            return;
        }
        ovx_int_log_message("Tracking server (pid %d) did not stop, terminating it!\n", pid);
    } else if (!ended) {
        ovx_int_log_message("Tracking server (pid %d) keeps the record locked, terminating it!\n", pid);
    }
    if (!ended) {
        send_signal(SIGTERM);
        // A server stopped by job control would leave SIGTERM pending; continuing it lets it end
        // cleanly instead of being killed. Harmless when it runs.
        send_signal(SIGCONT);
    }
    if (!ended_within(wait_for_term_ms)) {
        ovx_int_log_message("Tracking server (pid %d) did not terminate, killing it!\n", pid);
        send_signal(SIGKILL);
        if (!ended_within(wait_for_kill_ms))
            ovx_int_log_message("Tracking server (pid %d) did not end even when killed!\n", pid);
    }
    forget();
}

} // namespace ovx_client
