#include "bridge/wine_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bridge/user_text.h"

namespace ovx_bridge {

namespace {

std::atomic<bool> stop_flag{false};
volatile sig_atomic_t game_pid = 0;

extern "C" void on_stop_signal(int) { stop_flag.store(true); }

// While the game runs, Ctrl-C and SIGTERM are for the game: it ends, then so do we.
extern "C" void forward_signal(int sig) {
    if (game_pid > 0)
        kill(pid_t(game_pid), sig);
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    for (const auto& [k, v] : env)
        setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "ovix wine run: cannot start %s: %s\n", argv[0].c_str(), std::strerror(errno));
    _exit(127);
}

// Ends a child: SIGTERM, a grace period, then SIGKILL; always collects it.
void end_child(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Any problem whose fix is `ovix wine setup` is one run can fix itself.
bool needs_setup(const Prefix& p, const SetupOptions& s) {
    CheckOptions c;
    c.record_path = s.record_path;
    for (const CheckLine& l : check_prefix(p, c))
        if (!l.ok && l.fix.rfind("ovix wine setup", 0) == 0)
            return true;
    return false;
}

} // namespace

std::atomic<bool>& bridge_stop_flag() { return stop_flag; }

void stop_bridge_on_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int run_with_bridge(const RunOptions& o, const std::vector<std::string>& command, const Report& report) {
    const Prefix& p = o.prefix;
    const bool prefix_exists = access((p.dir + "/user.reg").c_str(), F_OK) == 0;
    if (!prefix_exists) {
        report("no prefix at " + p.dir + " yet" +
               (p.proton ? ": Proton creates it now; quit the game once it is up and start it again for head tracking"
                         : ": the game starts without head tracking; create the prefix and run `ovix wine setup`"));
    } else if (needs_setup(p, o.setup)) {
        std::vector<std::string> log;
        std::string error;
        if (setup_prefix(p, o.setup, &log, &error))
            for (const std::string& l : log)
                report(l);
        else
            report("could not set the prefix up: " + error);
    }

    // The game starts only once the bridge holds a record it accepted: a record it refused (a
    // file of someone else's, another bridge's) is never handed to the game.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        report("cannot start the bridge: " + std::string(std::strerror(errno)));
        return 127;
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t bridge = fork();
    if (bridge == 0) {
        ::close(ready[0]);
        stop_bridge_on_signals();
        BridgeOptions b = o.bridge;
        b.record_ready = [fd = ready[1]] {
            const char ok = 1;
            while (::write(fd, &ok, 1) < 0 && errno == EINTR) {
            }
            ::close(fd);
        };
        _exit(run_bridge(b, libovix_source(), stop_flag, report));
    }
    ::close(ready[1]);
    if (bridge < 0) {
        ::close(ready[0]);
        report("cannot start the bridge: " + std::string(std::strerror(errno)));
        return 127;
    }
    char ok = 0;
    ssize_t got;
    while ((got = ::read(ready[0], &ok, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    if (got != 1) {
        int status = 0;
        while (waitpid(bridge, &status, 0) < 0 && errno == EINTR) {
        }
        report("the game is not started: the bridge could not take its record (above)");
        return 1;
    }

    std::vector<std::pair<std::string, std::string>> env = {{"OVIX_WINE_RECORD", o.setup.record_path}};
    if (p.found_by != "STEAM_COMPAT_DATA_PATH" && !p.proton)
        env.emplace_back("WINEPREFIX", p.dir);
    const std::string helper_unix = dll_dir(p) + "/TrackIR.exe";
    pid_t helper = 0;
    if (o.helper && prefix_exists && access(helper_unix.c_str(), R_OK) == 0) {
        if (p.proton) {
            // Proton starts this with its own Wine inside the game's container, just before the
            // game, and ends it with the game.
            if (const char* mine = std::getenv("PROTON_REMOTE_DEBUG_CMD"); mine != nullptr && *mine != '\0')
                report("PROTON_REMOTE_DEBUG_CMD is already set; TrackIR.exe is not started (games that look for it "
                       "or read FT_SharedMem directly get nothing)");
            else
                env.emplace_back("PROTON_REMOTE_DEBUG_CMD", shell_quote(helper_unix));
        } else {
            const std::string wine = o.setup.wine.empty() ? "wine" : o.setup.wine;
            helper = spawn({wine, std::string(dll_dir_windows) + "TrackIR.exe"},
                           {{"WINEPREFIX", p.dir}, {"OVIX_WINE_RECORD", o.setup.record_path}});
            // Two Wine programs starting at once in a prefix whose wineserver is not up race to
            // start one, and the loser can fail; the game starts once the helper's server runs.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (helper > 0 && !wineserver_running(p.dir) && std::chrono::steady_clock::now() < until) {
                if (waitpid(helper, nullptr, WNOHANG) == helper) {
                    report("TrackIR.exe ended at once: games that look for it or read FT_SharedMem get nothing");
                    helper = 0; // collected: never signal that pid again
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    const pid_t game = spawn(command, env);
    game_pid = game;
    struct sigaction sa {}, old_int{}, old_term{};
    sa.sa_handler = forward_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
    int status = 0;
    while (waitpid(game, &status, 0) < 0 && errno == EINTR) {
    }
    game_pid = 0;
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    end_child(helper);
    end_child(bridge);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

} // namespace ovx_bridge
