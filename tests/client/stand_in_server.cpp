// A stand-in for ovx_server1 that lets the client library be tested without the core: it records
// its pid and command line (appended to OVIX_STANDIN_ARGS), and what it inherited from the client
// (blocked and ignored signals, open descriptors, where its standard output leads: written to
// OVIX_STANDIN_ARGS with ".env" appended), takes over the record and answers commands, or
// misbehaves as told by OVIX_STANDIN_MODE: "normal", "exit" (ends at once with status 3),
// "stubborn" (ignores STOP and SIGTERM), "bad_state" (publishes an impossible state byte),
// "reason" (says why it fails beside the record and publishes ERROR). Every mode that gets
// as far as the record names "/stand-in/log" as its log file. In every mode SIGUSR1
// makes it stop itself (SIGSTOP) at its next access while it holds the record's lock, the way a
// server halted by a debugger at the wrong moment would; SIGCONT lets it go on.
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ovix/comm.h"
#include "common/ipc/ipc_utils.h"
#include "core/capture/cal.h"

namespace {

volatile sig_atomic_t freeze_asked = 0;

void ask_freeze(int) { freeze_asked = 1; }

void record_args(int argc, char** argv) {
    const char* out = std::getenv("OVIX_STANDIN_ARGS");
    if (out == nullptr)
        return;
    FILE* f = std::fopen(out, "a");
    if (f == nullptr)
        return;
    std::fprintf(f, "pid %d\n", static_cast<int>(getpid()));
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
}

std::string status_field(const char* name) {
    FILE* f = std::fopen("/proc/self/status", "re");
    if (f == nullptr)
        return "?";
    char line[256];
    std::string value = "?";
    const size_t len = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, name, len) == 0 && line[len] == ':') {
            value = line + len + 1;
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t\n") + 1);
        }
    }
    std::fclose(f);
    return value;
}

// Before anything of its own is opened: what the client's start left this process.
void record_inheritance() {
    const char* out = std::getenv("OVIX_STANDIN_ARGS");
    if (out == nullptr)
        return;
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd"); d != nullptr) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(d))
                fds += std::string(fds.empty() ? "" : " ") + e->d_name;
        }
        closedir(d);
    }
    char target[256] = {};
    if (readlink("/proc/self/fd/1", target, sizeof target - 1) < 0)
        target[0] = '\0';
    const std::string env_path = std::string(out) + ".env";
    FILE* f = std::fopen(env_path.c_str(), "ae");
    if (f == nullptr)
        return;
    std::fprintf(f, "sigblk %s\nsigign %s\nfds %s\nstdout %s\n", status_field("SigBlk").c_str(),
                 status_field("SigIgn").c_str(), fds.c_str(), target);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    record_inheritance();
    record_args(argc, argv);
    const char* mode_env = std::getenv("OVIX_STANDIN_MODE");
    std::string mode = mode_env != nullptr ? mode_env : "normal";
    if (mode == "exit" || argc != 4)
        return 3;
    if (mode == "stubborn")
        std::signal(SIGTERM, SIG_IGN);
    struct sigaction sa{};
    sa.sa_handler = ask_freeze;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    mmap_s m{};
    if (!ovx_int_mmap_existing_file(argv[2], sizeof(ovx_shared_file), &m))
        return 4;
    auto* file = static_cast<ovx_shared_file*>(m.data);
    auto* c = &file->comm;
    ovx_int_lockSemaphore(m.sem);
    std::snprintf(file->report.log_file, sizeof file->report.log_file, "/stand-in/log");
    if (mode == "reason")
        std::snprintf(file->report.reason, sizeof file->report.reason, "the stand-in has no camera");
    ovx_int_unlockSemaphore(m.sem);
    uint32_t counter = 0;
    for (;;) {
        ovx_int_lockSemaphore(m.sem);
        if (freeze_asked != 0) {
            freeze_asked = 0;
            raise(SIGSTOP);
        }
        c->preparing_start = 0;
        if (c->cmd == STOP_CMD && mode != "stubborn") {
            c->state = STOPPED;
            ovx_int_unlockSemaphore(m.sem);
            break;
        }
        if (c->recenter != 0) {
            c->recenter = 0;
            c->pose.raw_yaw = 0;
        }
        c->state = mode == "bad_state" ? 9 : mode == "reason" ? ERROR : (c->cmd == PAUSE_CMD ? PAUSED : RUNNING);
        if (c->cmd == RUN_CMD) {
            c->pose.counter = ++counter;
            c->pose.yaw = static_cast<float>(counter);
            c->pose.raw_yaw = 5.0f;
        }
        ovx_int_unlockSemaphore(m.sem);
        usleep(2000);
    }
    ovx_int_unmap_file(&m);
    return 0;
}
