#include "client/server_launch.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/utils/utils.h"

namespace ovx_client {
namespace {

constexpr int polls_before_term = 20; // 100 ms each
constexpr int polls_before_kill = 10;
constexpr int polls_after_kill = 5;

pid_t running_server = 0;
bool ended = false;

std::string server_program_path() {
    if (const char* over = std::getenv("OVIX_SERVER_PATH"); over != nullptr && over[0] != '\0')
        return over;
    char* path = ovx_int_get_app_path("/ovx_server1");
    if (path == nullptr)
        return {};
    std::string result = path;
    free(path);
    return result;
}

std::string profile_line(const char* profile) {
    std::string name = profile != nullptr ? profile : "Default";
    return name.substr(0, name.find_first_of("\r\n"));
}

} // namespace

LaunchResult launch_server(const char* profile, const char* shared_file) {
    std::string path = server_program_path();
    if (path.empty()) {
        ovx_int_log_message("Can't determine the path of the tracking server!\n");
        return LaunchResult::failed;
    }
    std::string name = profile_line(profile);
    std::string file = shared_file;
    std::string pid_text = std::to_string(static_cast<unsigned long>(getpid()));
    // Everything the child needs exists before the fork: it only calls execv.
    std::array<char*, 5> args{path.data(), name.data(), file.data(), pid_text.data(), nullptr};
    ovx_int_log_message("Starting tracking server '%s' (profile '%s', file '%s')\n", path.c_str(),
                        name.c_str(), file.c_str());
    bool is_child = false;
    if (!ovx_int_fork_child(args.data(), &is_child))
        return is_child ? LaunchResult::in_failed_child : LaunchResult::failed;
    running_server = ovx_int_get_child_pid();
    ended = false;
    return LaunchResult::started;
}

pid_t server_pid() { return ended ? 0 : running_server; }

bool server_gone() {
    if (running_server <= 0 || ended)
        return ended;
    if (!ovx_int_child_alive()) {
        ended = true;
    } else if (kill(running_server, 0) != 0 && errno == ESRCH) {
        // Reaped behind our back: the application ignores SIGCHLD or waits for all children.
        ended = true;
    }
    if (ended)
        ovx_int_log_message("Tracking server (pid %d) has ended!\n", static_cast<int>(running_server));
    return ended;
}

void await_server_exit(bool stop_written) {
    if (running_server <= 0 || server_gone())
        return;
    auto collected = [] { return ovx_int_get_child_pid() != running_server || server_gone(); };
    if (stop_written) {
        ovx_int_wait_child_exit(polls_before_term);
        if (collected())
            return;
        ovx_int_log_message("Tracking server (pid %d) did not stop, terminating it!\n",
                            static_cast<int>(running_server));
    } else {
        ovx_int_log_message("Tracking server (pid %d) keeps the record locked, terminating it!\n",
                            static_cast<int>(running_server));
    }
    kill(running_server, SIGTERM);
    // A server stopped by job control would leave SIGTERM pending; continuing it lets it end
    // cleanly instead of being killed. Harmless when it runs.
    kill(running_server, SIGCONT);
    ovx_int_wait_child_exit(polls_before_kill);
    if (collected())
        return;
    ovx_int_log_message("Tracking server (pid %d) did not terminate, killing it!\n", static_cast<int>(running_server));
    kill(running_server, SIGKILL);
    ovx_int_wait_child_exit(polls_after_kill);
    collected();
}

void forget_server() {
    running_server = 0;
    ended = false;
}

} // namespace ovx_client
