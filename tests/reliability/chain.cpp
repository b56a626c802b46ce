/*
 * Sets up a disposable home and environment in which the client library starts the server through
 * a shell wrapper, and offers the polling and /proc helpers that tests use to watch that server. A
 * Chain has to exist before ovx_init, because its constructor exports the wrapper, driver
 * directory and script paths. Results come back through files: the wrapper leaves the exit status
 * and standard error in the home, where the accessors read them afresh on each call. Process
 * lookups share one scan of /proc, filtered by parent pid and then by command name.
 */
#include "tests/reliability/chain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "testing/support/deadline.h"
#include "tests/client/app_scene.h"

namespace ovx_rel {

std::string build_dir() {
    const char* b = std::getenv("OVIX_BUILD_DIR");
    return b != nullptr ? b : "";
}

Chain::Chain() {
    status_file_ = home_.path() + "/server.status";
    stderr_file_ = home_.path() + "/server.stderr";
    // The status goes to a .new file and is then renamed, so a polling reader finds either no
    // status file or a complete one. Standard error is appended, so output from several runs in
    // one home accumulates.
    const std::string wrapper = home_.path() + "/server.sh";
    // The wrapper is the server's parent, so the server watches its client by pid alone, the
    // way it does when an application's own child reaps it behind the library's back.
    ovx_test::write_file(wrapper, "#!/bin/sh\n\"" + build_dir() + "/bin/ovx_server1\" \"$@\" 2>>\"" + stderr_file_ +
                                      "\"\necho $? > \"" + status_file_ + ".new\"\nmv \"" + status_file_ + ".new\" \"" +
                                      status_file_ + "\"\n");
    chmod(wrapper.c_str(), 0755);
    setenv("OVIX_SERVER_PATH", wrapper.c_str(), 1);
    setenv("OVIX_LIB_DIR", (build_dir() + "/lib/testdriver/").c_str(), 1);
    script_ = ovx_test::write_app_scene(home_, build_dir(), 0, 1, 5000);
    setenv("OVIX_TESTDRV_SCRIPT", script_.c_str(), 1);
}

Chain::~Chain() {
    ovx_shutdown(); // -1 and harmless when the test already shut down
    unsetenv("OVIX_TESTDRV_SCRIPT");
    unsetenv("OVIX_SERVER_PATH");
}

std::vector<std::string> Chain::scene_frames(unsigned moving, unsigned resting) const {
    const std::string path = ovx_test::write_app_scene(home_, build_dir(), moving, resting, 5000);
    std::istringstream in(ovx_test::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// Rewrites the file at script_, whose path the constructor already exported, so the environment
// needs no change.
void Chain::set_script(const std::vector<std::string>& lines) const {
    std::string text = "interval 5000\n";
    for (const auto& l : lines)
        text += l + "\n";
    ovx_test::write_file(script_, text);
}

// The file outlives a run, so remove it before a second one or the old status is read again. A
// server killed by signal 9 is recorded by the shell as 137.
int Chain::server_status() const {
    std::string s = ovx_test::read_file(status_file_);
    return s.empty() ? -1 : std::atoi(s.c_str());
}

std::string Chain::server_stderr() const { return ovx_test::read_file(stderr_file_); }

namespace {

// Parent pid and state letter from /proc/<pid>/stat; false when the process is gone.
bool read_stat(pid_t pid, pid_t* ppid, char* state) {
    std::string stat = ovx_test::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name sits in parentheses and may itself contain spaces or ')', so parsing starts
    // after the last one: "42 (a) b) S 7" gives state S and parent 7.
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos)
        return false;
    int parent = 0;
    char st = '?';
    if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &st, &parent) != 2)
        return false;
    *ppid = parent;
    *state = st;
    return true;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long v = std::strtol(e->d_name, &end, 10);
        // Keeps only names that are numbers to the end: "123" passes, "self" does not.
        if (end != e->d_name && *end == '\0')
            pids.push_back(static_cast<pid_t>(v));
    }
    closedir(proc);
    return pids;
}

// The arguments in cmdline are separated by NUL bytes. The wrapper's first one is its shell, and a
// zombie's cmdline is empty, so neither matches.
bool runs_server(pid_t pid) {
    std::string cmd = ovx_test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argv0 = cmd.substr(0, cmd.find('\0'));
    auto slash = argv0.rfind('/');
    return (slash == std::string::npos ? argv0 : argv0.substr(slash + 1)) == "ovx_server1";
}

} // namespace

// Looks two levels down because the wrapper is normally the child and the server the grandchild.
pid_t Chain::find_server(std::chrono::milliseconds limit) const {
    const pid_t self = getpid();
    for (auto end = Clock::now() + ovx_test::deadline(limit); Clock::now() < end; std::this_thread::sleep_for(2ms)) {
        for (pid_t child : children_of(self)) {
            if (runs_server(child))
                return child;
            for (pid_t grandchild : children_of(child))
                if (runs_server(grandchild))
                    return grandchild;
        }
    }
    return 0;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    for (pid_t pid : all_pids()) {
        pid_t ppid = 0;
        char state = '?';
        // A process that ends between the listing and this read is skipped.
        if (read_stat(pid, &ppid, &state) && ppid == parent)
            found.push_back(pid);
    }
    return found;
}

bool wait_state(ovx_state_type wanted, std::chrono::milliseconds limit) {
    for (auto end = Clock::now() + ovx_test::deadline(limit); Clock::now() < end; std::this_thread::sleep_for(1ms))
        if (ovx_get_tracking_state() == wanted)
            return true;
    // One last reading catches a state reached during the final sleep.
    return ovx_get_tracking_state() == wanted;
}

// The comparison is strict: with `after` 20, counter 21 is the first accepted.
bool wait_pose_after(uint32_t after, pose_t* pose, std::chrono::milliseconds limit) {
    for (auto end = Clock::now() + ovx_test::deadline(limit); Clock::now() < end; std::this_thread::sleep_for(1ms))
        if (ovx_get_pose_full(pose) == 0 && pose->counter > after)
            return true;
    return false;
}

std::chrono::milliseconds timed_shutdown(int* rv) {
    auto t0 = Clock::now();
    *rv = ovx_shutdown();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
}

long vm_rss_kb(pid_t pid) {
    std::istringstream in(ovx_test::read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    // Reached when the process is gone or its status has no VmRSS line, as for a zombie.
    return -1;
}

namespace {
// Returns -1 when the directory cannot be opened, which keeps a vanished process distinct from an
// empty directory.
int count_entries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ++n;
    closedir(d);
    return n;
}
} // namespace

// The count includes the descriptor opendir itself holds while reading our own table; it is
// the same at every measurement, so growth figures are unaffected.
int open_fds(pid_t pid) { return count_entries("/proc/" + std::to_string(pid) + "/fd"); }

int thread_count(pid_t pid) { return count_entries("/proc/" + std::to_string(pid) + "/task"); }

} // namespace ovx_rel
