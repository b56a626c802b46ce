#include "bridge/wine_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "outputs/wine/record/record_file.h"
#include "bridge/steam_library.h"
#include "outputs/loop/stop_signals.h"
#include "outputs/wine/record/user_text.h"
#include "bridge/wine_program.h"

namespace ovx_bridge {

namespace {

volatile sig_atomic_t game_pid = 0;

// While the game runs, Ctrl-C and SIGTERM are for the game: it ends, then so do we.
extern "C" void forward_signal(int sig) {
    // The check matters: kill() with pid 0 would signal the whole process group.
    if (game_pid > 0)
        kill(pid_t(game_pid), sig);
}

// A child that must not outlive `ovix wine run`: when the run is killed (SIGKILL, a crash, the
// OOM killer) nothing else would end it, and a bridge left over keeps the tracker (and its
// server) busy. SIGTERM lets it end as it ends on Ctrl-C. A parent that died between the fork
// and the prctl is caught by the check after it. (The signal follows the thread that forked;
// `ovix wine run` has no other.)
void end_with_parent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            bool with_parent) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (with_parent)
        end_with_parent(parent);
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
    // Covers 0 for a helper never started or already collected, and -1 for a failed fork; kill()
    // would take either as a group of processes.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    // waitpid gives 0 while the child still runs. After 3 seconds SIGKILL follows, and the
    // blocking wait then leaves no zombie.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// True once TrackIR.exe has beaten in the record at or after `since_s`.
bool helper_beat_since(const std::string& record_path, uint32_t since_s) {
    ovx_wine_record r{};
    std::string why;
    return read_record_file(record_path, &r, &why) && r.helper_beat_s != 0 && r.helper_beat_s + 1u >= since_s;
}

// Any problem `ovix wine setup` fixes is one a run can fix itself. The bridge is not looked at:
// this run starts its own.
bool needs_setup(const Prefix& p, const SetupOptions& s) {
    CheckOptions c;
    c.record_path = s.record_path;
    c.files_dir = s.files_dir;
    c.bridge = false;
    for (const CheckLine& l : check_prefix(p, c))
        if (!l.ok && l.kind == CheckKind::setup)
            return true;
    return false;
}

} // namespace

int run_with_bridge(const RunOptions& o, const std::vector<std::string>& command, const ovx_outputs::Report& report) {
    const Prefix& p = o.prefix;
    // From the host, next to a Flatpak Steam's game (a run inside its sandbox has found its way in).
    if (p.flatpak && p.found_by != "STEAM_COMPAT_DATA_PATH")
        report(flatpak_route(p, p.found_by.rfind("Steam app ", 0) == 0 ? "--app-id " + p.found_by.substr(10) : ""));
    if (!p.proton && access((p.dir + "/user.reg").c_str(), F_OK) != 0 && wineserver_running(p.dir)) {
        report("waiting for the new prefix's wineserver to write its registry");
        wait_for_new_prefix(p.dir, o.setup.creation_wait_ms);
    }
    const bool prefix_exists = access((p.dir + "/user.reg").c_str(), F_OK) == 0;
    if (!prefix_exists) {
        report("no prefix at " + p.dir + " yet" +
               (p.proton ? ": Proton creates it now; quit the game once it is up and start it again for head tracking"
                         : ": the game starts without head tracking; create the prefix and run `ovix wine setup`"));
    } else if (needs_setup(p, o.setup)) {
        std::vector<std::string> log;
        std::string error;
        SetupOptions setup = o.setup; // a running wineserver is the game's: talk to it with the game's Wine
        setup.wine = helper_wine(command, o.setup.wine);
        if (setup_prefix(p, setup, &log, &error))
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
    const pid_t run_pid = getpid();
    const pid_t bridge = fork();
    if (bridge == 0) {
        ::close(ready[0]);
        ovx_outputs::stop_on_signals();
        end_with_parent(run_pid);
        ovx_outputs::WineBridgeOptions b = o.bridge;
        // Once: a bridge that takes a shared tracker over opens its record again, and by then
        // the descriptor's number may be another file's.
        b.record_ready = [fd = ready[1]]() mutable {
            if (fd < 0)
                return;
            const char ok = 1;
            while (::write(fd, &ok, 1) < 0 && errno == EINTR) {
            }
            ::close(fd);
            fd = -1;
        };
        _exit(ovx_outputs::run_wine_bridge(b, ovx_outputs::stop_flag(), report));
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
    const uint32_t helper_since_s = uint32_t(realtime_ms() / 1000u);
    const bool helper_wanted = o.helper && prefix_exists && access(helper_unix.c_str(), R_OK) == 0;
    bool helper_known = !helper_wanted; // its first beat seen, or its absence reported
    if (helper_wanted) {
        if (p.proton) {
            // Proton starts this with its own Wine inside the game's container, just before the
            // game, and ends it with the game.
            if (const char* mine = std::getenv("PROTON_REMOTE_DEBUG_CMD"); mine != nullptr && *mine != '\0')
                report("PROTON_REMOTE_DEBUG_CMD is already set; TrackIR.exe is not started (games that look for it "
                       "or read FT_SharedMem directly get nothing)");
            else
                env.emplace_back("PROTON_REMOTE_DEBUG_CMD", shell_quote(helper_unix));
        } else {
            const std::string wine = helper_wine(command, o.setup.wine);
            helper = spawn({wine, std::string(dll_dir_windows) + "TrackIR.exe"},
                           {{"WINEPREFIX", p.dir}, {"OVIX_WINE_RECORD", o.setup.record_path}}, true);
            // Two Wine programs starting at once in a prefix whose wineserver is not up race to
            // start one, and the loser can fail; the game starts once the helper's server runs.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (helper > 0 && !wineserver_running(p.dir) && std::chrono::steady_clock::now() < until) {
                if (waitpid(helper, nullptr, WNOHANG) == helper) {
                    report("TrackIR.exe ended at once: games that look for it or read FT_SharedMem get nothing");
                    helper = 0; // collected: never signal that pid again
                    helper_known = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    // The game is the user's: it is not ended with us.
    const pid_t game = spawn(command, env, false);
    game_pid = game;
    struct sigaction sa {}, old_int{}, old_term{};
    sa.sa_handler = forward_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
    // Until TrackIR.exe has been seen to beat, the game is polled for rather than waited on.
    const auto helper_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.helper_wait_ms);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(game, &status, helper_known ? 0 : WNOHANG);
        if (done == game || (done < 0 && errno != EINTR))
            break;
        if (done != 0 || helper_known)
            continue;
        if (helper_beat_since(o.setup.record_path, helper_since_s)) {
            helper_known = true;
        } else if (std::chrono::steady_clock::now() >= helper_deadline) {
            helper_known = true;
            const std::string seconds = std::to_string(o.helper_wait_ms / 1000);
            report(p.proton ? "TrackIR.exe has not started " + seconds + " s after the game: Proton did not run it (its "
                              "launch hook PROTON_REMOTE_DEBUG_CMD does not work in some Proton versions); games that "
                              "look for TrackIR.exe or read FT_SharedMem get nothing. Another Proton version (the "
                              "game's Properties, Compatibility) may start it"
                            : "TrackIR.exe gives no sign of life " + seconds + " s after it started (does the prefix's "
                              "wineserver belong to another Wine?); games that look for it or read FT_SharedMem get "
                              "nothing");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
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
