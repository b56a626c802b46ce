/*
 * Runs a program as a child process and collects what it writes. The child gets pipes as its
 * output and error, an empty input and its own process group. The parent then polls both pipes
 * until they close or the time limit passes, sends the requested signal once on the way, and reaps
 * the child. The path helpers resolve against the build directory, and the line splitter serves
 * tests that read the collected text.
 */
#include "tests/tools/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "testing/support/deadline.h"

namespace ovx_tools_test {

std::string build_dir() {
    const char* b = std::getenv("OVIX_BUILD_DIR");
    return b != nullptr ? b : ".";
}

std::string build_program(const std::string& name) { return build_dir() + "/bin/" + name; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

ToolResult run_program(const std::string& path, const ToolRun& run) {
    ToolResult r;
    int out[2], err[2];
    // Close-on-exec shuts the original pipe ends in the program; the copies made by dup2 lack that
    // flag and stay open. A failure here returns the default status of -1.
    if (pipe2(out, O_CLOEXEC) != 0)
        return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        for (const auto& [name, value] : run.env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // Its own process group, so a signal meant for it reaches its tracking server too,
        // as Ctrl-C in a terminal does.
        setpgid(0, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& a : run.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // With a write end still open here, read would never report end of file and the loop would run
    // to the limit.
    close(out[1]);
    close(err[1]);
    auto end = std::chrono::steady_clock::now() + ovx_test::deadline(run.limit);
    bool signalled = false, open_out = true, open_err = true, killed = false;
    while (open_out || open_err) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The group does not exist until the child has called setpgid, hence the second kill
            // by process id.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // poll ignores a negative descriptor, so a closed stream is skipped.
        pollfd fds[2] = {{open_out ? out[0] : -1, POLLIN, 0}, {open_err ? err[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 100))) < 0)
            continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            ssize_t n = read(i == 0 ? out[0] : err[0], buf, sizeof buf);
            if (n <= 0)
                (i == 0 ? open_out : open_err) = false;
            else
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        }
        // The search covers all output so far, so text split between two reads is still found.
        if (!signalled && run.signal != 0 && !run.signal_after_output.empty() &&
            r.out.find(run.signal_after_output) != std::string::npos) {
            kill(-pid, run.signal);
            signalled = true;
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    // Descriptors can close before the process ends; it gets a moment more.
    while (waitpid(pid, &status, killed ? 0 : WNOHANG) == 0) {
        // Once killed is set, the next waitpid blocks until the child is reaped.
        if (std::chrono::steady_clock::now() > end) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            killed = true;
        }
        usleep(2000);
    }
    if (killed)
        r.status = -1;
    else
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace ovx_tools_test
