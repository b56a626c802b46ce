/*
 * Prints a command's failure or usage text, answers the exit status that goes with it, and works
 * out which log file to point the user to. The server's log path is shared state of the process:
 * remember_server_log() has to run before fail_with_log() or log_file_hint() for that path to be
 * considered.
 */
#include "tools/ovix/report.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/utils/utils.h"
#include "tools/ovix/printable.h"

namespace ovix_cli {
namespace {

// Empty until a path is remembered; worth_naming() turns an empty path down, so the search then
// moves on to the next candidate.
std::string server_log;

// Only a file the user can open and read is worth naming: never a link, nor another user's.
bool worth_naming(const std::string& path) {
    // lstat() describes a link itself and not its target, so a link fails the test for a regular
    // file.
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           access(path.c_str(), R_OK) == 0;
}

std::string log_directory() {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("OVIX_LOG_DIR"); env != nullptr && *env != '\0')
        return env;
    std::array<char, PATH_MAX> dir{};
    return ovx_int_get_runtime_dir(dir.data(), dir.size()) ? dir.data() : "";
}

} // namespace

void remember_server_log(const std::string& path) { server_log = path; }

std::string log_file_hint() {
    if (worth_naming(server_log))
        return server_log;
    if (const char* own = ovx_int_get_logfile_name(); own != nullptr && worth_naming(own))
        return own;
    const std::string dir = log_directory();
    if (dir.empty())
        return "(no log: neither $XDG_RUNTIME_DIR/ovix nor /tmp/ovix-" + std::to_string(geteuid()) +
               " is a private directory of yours)";
    std::string newest;
    time_t newest_time = 0;
    for (int slot = 0; slot < OVX_LOG_SLOTS; ++slot) {
        std::array<char, 32> name{};
        std::snprintf(name.data(), name.size(), "/ovix%02d.log", slot);
        const std::string path = dir + name.data();
        struct stat st {};
        // With >= the higher slot wins when two logs have the same time. Slot 3, for example, is
        // /ovix03.log in the directory.
        if (worth_naming(path) && stat(path.c_str(), &st) == 0 && st.st_mtime >= newest_time) {
            newest_time = st.st_mtime;
            newest = path;
        }
    }
    // When no slot holds a file worth naming, the user gets the range of names to look for.
    return newest.empty() ? dir + "/ovix00.log .. " + dir + "/ovix15.log" : newest;
}

// Messages quote what the user typed and what files hold: never a raw control character.
int fail(const std::string& what, const std::string& message) {
    // Line ends are kept in the message, which may have several lines, but escaped in the
    // command's name.
    std::fprintf(stderr, "ovix %s: %s\n", printable(what).c_str(), printable(message, true).c_str());
    return 1;
}

int fail_with_log(const std::string& what, const std::string& message) {
    std::fprintf(stderr, "ovix %s: %s\n  (details in the log file %s)\n", printable(what).c_str(),
                 printable(message, true).c_str(), log_file_hint().c_str());
    return 1;
}

int usage(const std::string& what, const char* text, bool to_stderr) {
    std::fprintf(to_stderr ? stderr : stdout, "%s", text);
    (void)what;
    // 2 marks a wrong argument, 0 help that was asked for; failures of the work itself answer 1.
    return to_stderr ? 2 : 0;
}

} // namespace ovix_cli
