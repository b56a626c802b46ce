/*
 * Gives Wine tests a prefix of their own and a way to run programs in it. One booted prefix serves
 * as the template, either the shared one of a ctest run or one made on first use; each Prefix is a
 * hard-linked copy of it, and its destructor ends what still runs there before deleting it. A test
 * asks missing_pieces() first, because the Prefix constructor has no way to say why it failed.
 * Process then starts a program, usually with the variables from wine_env(), while a thread
 * collects its output line by line for the waiting functions.
 */
#include "tests/wine/wine_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testing/support/build_tree.h"
#include "testing/support/deadline.h"

namespace ovx_wine_test {

namespace {

bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// Returns the raw status of system(), not an exit code, so callers only compare it with 0.
int run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string o = "'";
    for (char c : s)
        o += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return o + "'";
}

// Shell assignments to put before a command, hence the space at the end. An empty load order for
// mscoree and mshtml disables them, which keeps wineboot from offering to install Mono and Gecko.
const std::string wine_vars = "WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";

// A command's exit status, its output kept in `log` (a file, not a pipe: the Windows services
// wineboot starts inherit the output and would hold a pipe open until they end), and the tail
// of that output for the reason of a failure.
int run_logged(const std::string& command, const std::string& log, std::string* tail) {
    const int status = std::system((command + " >" + quote(log) + " 2>&1").c_str());
    std::string out;
    if (FILE* f = std::fopen(log.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    *tail = out.size() > 400 ? "..." + out.substr(out.size() - 400) : out;
    // -1 stands for a shell that did not exit normally or could not be started, so it cannot be
    // mistaken for an exit status, which is 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The prefix the tests copy. Under ctest it is the run's shared one (OVIX_WINE_TEMPLATE, booted
// by the wine_prefix fixture and kept); otherwise booted here on first use and removed when the
// program ends.
struct Template {
    // `root` is what gets deleted at the end, `dir` the prefix inside it, and `failure` the reason
    // missing_pieces() passes on when `booted` is false.
    std::string root, dir, failure;
    bool booted = false, shared = false;
    Template() {
        if (const char* t = std::getenv("OVIX_WINE_TEMPLATE"); t != nullptr && *t != '\0') {
            shared = true;
            root = t;
            dir = root + "/pfx";
            // The fixture's marker file decides, not the prefix folder, which may exist half made.
            // A missing marker is reported and the shared prefix is not booted from here.
            booted = exists(root + "/booted");
            if (!booted)
                failure = "the run's shared test prefix " + root +
                          " was not booted: the ctest fixture wine_prefix_boot sets it up (see its output; it "
                          "runs first when a Wine test is selected)";
            return;
        }
        // An array and not a literal, because mkdtemp() writes the final name over the X's.
        char d[] = "/tmp/ovix-wine-template-XXXXXX";
        if (mkdtemp(d) == nullptr) {
            failure = std::string("cannot create a directory in /tmp: ") + std::strerror(errno);
            return;
        }
        // Set before the boot, so that a failed one is cleaned up as well. The boot log lands next
        // to the prefix, as pfx.log, and goes with the same folder.
        root = d;
        dir = root + "/pfx";
        booted = boot_prefix(dir, &failure);
    }
    ~Template() {
        if (!shared && !root.empty())
            run_quiet("rm -rf " + quote(root));
    }
};

// Built on the first call, so a program that never gets this far does not pay for a boot. Later
// calls get the same result, a failure included; it is not tried again.
Template& prefix_template() {
    static Template t;
    return t;
}

// The mingw architectures this build found at configure time, separated by commas.
bool arch_configured(const std::string& arch) {
    // Commas around both the list and the name make only whole entries match: ",x86_64," is found
    // in ",i686,x86_64,", while a part such as "86" is not.
    const std::string built = "," OVIX_WINE_ARCHES_BUILT ",";
    return built.find("," + arch + ",") != std::string::npos;
}

} // namespace

// Needs the parent of `dir` to exist, as the log is written beside the prefix. `why` is set on
// each failure and left alone on success.
bool boot_prefix(const std::string& dir, std::string* why) {
    // wineboot returns before the prefix's wineserver has written the registry, and the
    // services it started keep that server up for another 5 s: end them and the server, which
    // writes the registry as it exits, and wait for that (`-k` itself reports 1 once it has
    // killed something).
    const std::string env = "env -u DISPLAY WINEPREFIX=" + quote(dir) + " " + wine_vars;
    const std::string log = dir + ".log";
    std::string tail;
    if (const int rc = run_logged(env + quote(wine64()) + " wineboot -i", log, &tail); rc != 0) {
        *why = "`wine64 wineboot -i` failed (exit " + std::to_string(rc) + ") for " + dir + ": " + tail;
        return false;
    }
    // The two commands are joined by ";" so that the status is that of `-w` alone; with "&&" the 1
    // from `-k` would skip the wait.
    if (const int rc = run_logged(env + "/usr/lib/wine/wineserver -k; " + env + "/usr/lib/wine/wineserver -w", log, &tail);
        rc != 0) {
        *why = "ending the wineserver after booting " + dir + " failed (exit " + std::to_string(rc) + "): " + tail;
        return false;
    }
    // The server has ended by now, so the registry must be on disk. A missing user.reg means the
    // boot did not really work, although the commands reported success.
    if (!exists(dir + "/user.reg")) {
        *why = "wineboot ended but left no " + dir + "/user.reg";
        return false;
    }
    return true;
}

// Unset, empty and exactly "0" mean no; any other value, even "no", means yes.
bool wine_required() {
    const char* r = std::getenv("OVIX_REQUIRE_WINE");
    return r != nullptr && *r != '\0' && std::strcmp(r, "0") != 0;
}

std::string wine64() {
    if (const char* w = std::getenv("OVIX_TEST_WINE64"); w != nullptr && *w != '\0')
        return w;
    return exists("/usr/lib/wine/wine64") ? "/usr/lib/wine/wine64" : "wine64";
}

std::string test_game(const std::string& name) { return ovx_test::build_dir() + "/wine-test/" + name; }
std::string wine_files() { return ovx_test::build_dir() + "/share/ovix/wine"; }

// An empty result means the file is there. Otherwise the reason tells apart an unset build
// directory, a compiler that configure did not find, and a file that should have been built, since
// each calls for a different step by the user.
std::string why_not_built(const std::string& file, int bits) {
    if (ovx_test::build_dir().empty())
        return "OVIX_BUILD_DIR is not set, so the built PE files cannot be found: run the test through ctest, or "
               "set OVIX_BUILD_DIR to the build directory";
    if (exists(file))
        return {};
    const std::string arch = bits == 64 ? "x86_64" : "i686";
    if (!arch_configured(arch))
        return file + " was not built: " + arch + "-w64-mingw32-gcc was not found when this build was configured "
               "(scripts/install-deps.sh installs gcc-mingw-w64-" + arch + "-win32; then configure again)";
    return file + " is missing although " + arch + "-w64-mingw32-gcc was found at configure time: it was removed or "
           "its build failed; build again (cmake --build)";
}

// Returns the first thing that keeps a test of this bitness from running, or an empty string. The
// quick checks come first and the template last, as asking for that may boot a prefix.
std::string missing_pieces(int bits) {
    // `command -v` accepts both a full path and a bare name on PATH, the two forms wine64() can
    // return.
    if (run_quiet("command -v " + quote(wine64())) != 0)
        return wine64() + " is not there: wine64 is not installed (scripts/install-deps.sh installs it)";
    // wine64 hands a 32-bit program to the 32-bit loader of Debian's wine32:i386.
    if (bits == 32 && !exists("/usr/lib/wine/wine"))
        return "the 32-bit Wine loader /usr/lib/wine/wine is missing: install wine32:i386 (scripts/install-deps.sh "
               "adds the i386 architecture and installs it)";
    // Only the 64-bit DLLs carry a number, while the test games carry theirs in both cases: 64
    // gives NPClient64.dll and np_game64.exe, 32 gives NPClient.dll and np_game32.exe.
    const std::string suffix = bits == 64 ? "64" : "";
    const std::string files[] = {test_game("np_game" + std::to_string(bits) + ".exe"),
                                 test_game("ft_game" + std::to_string(bits) + ".exe"),
                                 wine_files() + "/NPClient" + suffix + ".dll",
                                 wine_files() + "/FreeTrackClient" + suffix + ".dll"};
    for (const std::string& f : files)
        if (std::string why = why_not_built(f, bits); !why.empty())
            return why;
    // The helper of a WoW64 prefix is the 64-bit one, whatever the game's bitness.
    if (std::string why = why_not_built(wine_files() + "/TrackIR.exe", 64); !why.empty())
        return why;
    Template& t = prefix_template();
    if (!t.booted)
        return t.failure;
    if (bits == 32 && !exists(t.dir + "/drive_c/windows/syswow64"))
        return "the test prefix " + t.dir + " has no 32-bit side (drive_c/windows/syswow64): it was booted without "
               "wine32:i386";
    return {};
}

// Failure shows only as an empty dir_. root_ is set as soon as its folder exists, so a copy that
// fails afterwards is still removed.
Prefix::Prefix() {
    Template& t = prefix_template();
    if (!t.booted)
        return;
    // Hard links cannot cross file systems, so the copy is made where the template is: inside the
    // shared root, or in /tmp next to the private one.
    std::string pattern = (t.shared ? t.root + "/copy-" : std::string("/tmp/ovix-wine-prefix-")) + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    root_ = pattern;
    // Linking makes a copy quickly, but both names then lead to one file. Writing in place through
    // the copy would change the template and the other copies; deleting or replacing a name does
    // not.
    if (run_quiet("cp -al " + quote(t.dir) + " " + quote(root_ + "/pfx")) == 0) {
        dir_ = root_ + "/pfx";
        // Debian's Wine notes its server directory in this file; a hard link shared with the
        // template would let one prefix's server overwrite another's note.
        unlink((dir_ + "/wineserver").c_str());
    }
}

namespace {

// The Windows processes still running in a prefix (services.exe and friends can outlive a
// server that was killed): found by the WINEPREFIX in their environment.
std::vector<pid_t> processes_of(const std::string& prefix) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return pids;
    const std::string want = "WINEPREFIX=" + prefix;
    while (dirent* e = readdir(proc)) {
        // Names that are not numbers, such as "self", give 0 and are skipped. So is this process,
        // which the caller would otherwise kill if its own environment matched.
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0 || pid == getpid())
            continue;
        FILE* f = std::fopen(("/proc/" + std::string(e->d_name) + "/environ").c_str(), "r");
        // The process may have ended since the listing, or belong to another user; either way it
        // is passed over.
        if (f == nullptr)
            continue;
        std::string env;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            env.append(buf, n);
        std::fclose(f);
        // The entries are separated by NULs and compared whole, so /tmp/a does not match a process
        // of /tmp/ab. In "A=1", NUL, "WINEPREFIX=/p", the first entry ends at 3 and the next
        // starts at 4. A last entry without a NUL is compared too.
        for (std::size_t at = 0; at < env.size();) {
            const std::size_t end = env.find('\0', at);
            if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, want) == 0) {
                pids.push_back(pid);
                break;
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    closedir(proc);
    return pids;
}

} // namespace

// The order matters: the server goes first, then the processes that outlived it, and the files
// last, so that nothing still running writes into a folder being deleted.
Prefix::~Prefix() {
    if (!dir_.empty()) {
        run_quiet("WINEPREFIX=" + quote(dir_) + " /usr/lib/wine/wineserver -k");
        for (pid_t pid : processes_of(dir_))
            kill(pid, SIGKILL); // started by this test, in this test's own prefix
    }
    if (!root_.empty())
        run_quiet("rm -rf " + quote(root_));
}

// Runs `ovix wine setup` on this prefix and is true only for exit status 0. `output` is replaced
// by what the command wrote to stdout and stderr. `extra` goes into the command unquoted so that
// it can hold several options; a value with spaces must come already quoted.
bool Prefix::set_up(const std::string& record, std::string* output, const std::string& extra) {
    const std::string cmd = "OVIX_WINE_DIR=" + quote(wine_files()) + " " + quote(ovx_test::build_dir() + "/bin/ovix") +
                            " wine setup --prefix " + quote(dir_) + " --record " + quote(record) + " " + extra + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return false;
    char buf[512];
    output->clear();
    while (fgets(buf, sizeof buf, p) != nullptr)
        *output += buf;
    return pclose(p) == 0;
}

// The settings of wine_vars without shell quotes, as Process sets them directly, plus the prefix
// and the record file.
std::map<std::string, std::string> wine_env(const Prefix& p, const std::string& record) {
    return {{"WINEPREFIX", p.dir()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
            {"OVIX_WINE_RECORD", record}};
}

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int fds[2];
    // Close-on-exec keeps the two original descriptors out of the started program. dup2() clears
    // the flag on its copy, so stdout alone stays open there; stderr is not captured.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], STDOUT_FILENO);
        // Added to the inherited environment, replacing equal names. This happens before execvp(),
        // so a PATH given here also decides where the program is found.
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        unsetenv("DISPLAY");
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit() and not exit(): the child is a copy of the test program, and a normal exit would
        // run its static destructors, among them the one that deletes the private template.
        _exit(127);
    }
    // With the parent's own write end open, read() could never report the end of the output.
    close(fds[1]);
    out_ = fds[0];
    reader_ = std::thread([this] {
        // Wine's server may inherit the pipe and outlive the program, so the end of the output
        // is not awaited: the reader stops when told to.
        std::string partial;
        char buf[4096];
        while (!stop_.load()) {
            // The 20 ms limit bounds how long a quiet pipe can keep the thread from noticing
            // stop_.
            pollfd pfd{out_, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0)
                continue;
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n == 0)
                break;
            if (n < 0)
                continue;
            partial.append(buf, std::size_t(n));
            std::size_t nl;
            // A read can end in the middle of a line, so the rest waits in `partial`: "a\r\nb"
            // gives the line "a" and keeps "b" until its newline comes. Text that never gets a
            // newline does not reach lines_.
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::string line = partial.substr(0, nl);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                partial.erase(0, nl + 1);
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
                changed_.notify_all();
            }
        }
    });
}

// A process already reaped is not signalled, as its pid may belong to another by then. The reader
// is joined before the descriptor is closed, because it may still be polling it.
Process::~Process() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    if (out_ >= 0)
        close(out_);
}

// Returns the index of the first matching line at or after `from`, or -1 at the deadline; pass the
// result plus one to look for the next match. `match` is called with the mutex held, so it must
// not call lines() or text(). `tick` is called without it and may.
long Process::wait_line(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds plain,
                        std::size_t from, const std::function<void()>& tick) {
    const auto until = std::chrono::steady_clock::now() + ovx_test::deadline(plain);
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t at = from;
    for (;;) {
        // The scan comes before the deadline check, so lines that have already arrived count even
        // when time is up. `at` is kept between rounds and no line is tested twice.
        for (; at < lines_.size(); ++at)
            if (match(lines_[at]))
                return long(at);
        if (std::chrono::steady_clock::now() >= until)
            return -1;
        // Waits at most 5 ms, so that `tick` and the deadline get their turn while the program
        // prints nothing.
        changed_.wait_for(lock, std::chrono::milliseconds(5));
        if (tick) {
            lock.unlock();
            tick();
            lock.lock();
        }
    }
}

std::vector<std::string> Process::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string Process::text() {
    std::string all;
    for (const std::string& l : lines())
        all += l + "\n";
    return all;
}

// Gives the exit status, or 128 plus the signal number, so 137 after SIGKILL. At the deadline the
// process is killed and the result is -1, but a later call reads the stored status and then
// normally gives 137. The last output may still be on its way to lines_ when this returns.
int Process::wait_exit(std::chrono::milliseconds plain, const std::function<void()>& tick) {
    if (exited_)
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    const auto until = std::chrono::steady_clock::now() + ovx_test::deadline(plain);
    while (waitpid(pid_, &status_, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
            return -1;
        }
        if (tick)
            tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The pid is given up once it has been reaped; this flag stops the destructor and kill_now()
    // from using it again.
    exited_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

// Signals only the process itself, not its children, and does not reap it: wait_exit() or the
// destructor does that.
void Process::kill_now(int sig) {
    if (pid_ > 0 && !exited_)
        kill(pid_, sig);
}

} // namespace ovx_wine_test
