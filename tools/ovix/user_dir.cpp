/*
 * Builds and checks the per-user directory, then makes work directories inside it. make_work_dir
 * goes through user_run_dir first, so both the clean-up and the new directory rely on its
 * ownership check.
 */
#include "tools/ovix/user_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ovix_cli {
namespace {

namespace fs = std::filesystem;

bool is_private_dir(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so a link to a directory fails S_ISDIR. Mode 0750 is refused
    // too, since 0750 & 077 is 050.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

// Whether a directory name "<kind>-<pid>-..." belongs to a process that is gone.
bool is_stale(const std::string& name, const std::string& kind) {
    const std::string lead = kind + "-";
    if (name.compare(0, lead.size(), lead) != 0)
        return false;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + lead.size(), &end, 10);
    // For kind "demo", "demo-123-ab" parses as 123 and stops at the dash. Our own pid is skipped,
    // as this process may still use its earlier directories.
    if (end == nullptr || *end != '-' || pid <= 0 || pid == getpid())
        return false;
    // Signal 0 only probes. EPERM means that the process exists, so only ESRCH counts as gone.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

std::string user_run_dir(std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime != nullptr && *runtime == '/'
                                ? std::string(runtime) + "/ovix"
                                : "/tmp/ovix-" + std::to_string(geteuid());
    // An existing directory passes here and is judged by is_private_dir below.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot create " + dir + ": " + std::strerror(errno);
        return {};
    }
    if (!is_private_dir(dir)) {
        *why = dir + " is not a private directory of this user (a link, another owner, or "
                     "open to others); remove it";
        return {};
    }
    return dir;
}

std::string make_work_dir(const std::string& kind, std::string* why) {
    const std::string base = user_run_dir(why);
    if (base.empty())
        return {};
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec))
        if (e.is_directory(ec) && !e.is_symlink(ec) &&
            is_stale(e.path().filename().string(), kind))
            fs::remove_all(e.path(), ec);
    std::string tmpl = base + "/" + kind + "-" + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the real path.
    if (mkdtemp(tmpl.data()) == nullptr) {
        *why = "cannot create a directory in " + base + ": " + std::strerror(errno);
        return {};
    }
    return tmpl;
}

} // namespace ovix_cli
