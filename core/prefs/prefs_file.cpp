#include "core/prefs/prefs_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utils/utils.h"

namespace ovx::prefs {
namespace {

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool inside_home(const std::string& target) {
    const char* home = getenv("HOME");
    char* real_home = home != nullptr ? realpath(home, nullptr) : nullptr;
    if (real_home == nullptr)
        return false;
    const std::string prefix = std::string(real_home) + "/";
    free(real_home);
    return prefix != "//" && target.compare(0, prefix.size(), prefix) == 0;
}

// A configuration file that is a symbolic link (into a dotfiles repository, say) is replaced
// at its target; renaming over the link itself would silently cut it. Following a link is
// allowed only to a regular file of ours that nobody else may write: anything else (a system
// file reached as root, another user's file) is refused, leaving both link and target as they
// were. Answers the path to replace, or an empty string with the reason in *why.
std::string resolve_target(const std::string& path, std::string* why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return path; // missing: created as a new private file
    if (!S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) {
            *why = "'" + path + "' is not a regular file";
            return {};
        }
        return path;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        *why = "'" + path + "' is a symbolic link to a file that does not exist";
        return {};
    }
    std::string target(real);
    free(real);
    struct stat t {};
    if (stat(target.c_str(), &t) != 0 || !S_ISREG(t.st_mode)) {
        *why = "'" + path + "' is a symbolic link to '" + target + "', which is not a regular file";
        return {};
    }
    if (t.st_uid != geteuid()) {
        *why = "'" + path + "' is a symbolic link to '" + target +
               "', which belongs to another user";
        return {};
    }
    if (t.st_uid == 0 && !inside_home(target)) {
        // root owns every system file: for root, "a file of ours" means one under HOME.
        *why = "'" + path + "' is a symbolic link to '" + target +
               "', outside the home directory (refused for root)";
        return {};
    }
    if ((t.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = "'" + path + "' is a symbolic link to '" + target +
               "', which others may write (chmod go-w it)";
        return {};
    }
    return target;
}

bool write_all(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void log_failure(const std::string& path, const char* step, int err) {
    ovx_int_log_message("Can't write preferences file '%s' (%s): %s\n", path.c_str(), step,
                        strerror(err));
}

} // namespace

int read_whole_file(const std::string& path, std::string& text) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : ENOTREGULAR;
    }
    if (st.st_size > static_cast<off_t>(max_file_size)) {
        close(fd);
        return EFBIG;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            return err;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > max_file_size) { // grew while being read
            close(fd);
            return EFBIG;
        }
    }
    close(fd);
    text = std::move(out);
    return 0;
}

std::string describe_read_error(int err) {
    if (err == ENOTREGULAR)
        return "not a regular file (a FIFO, a device or a socket cannot hold a configuration)";
    if (err == EFBIG)
        return "larger than " + std::to_string(max_file_size / 1024) +
               " KiB, far more than any configuration";
    return strerror(err);
}

std::string check_write_target(const std::string& path) {
    std::string why;
    (void)resolve_target(path, &why);
    return why;
}

bool make_parent_directory(const std::string& path) {
    const std::string dir = parent_of(path);
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
        return true;
    // Walk down from the top, creating what is missing.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        const std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            ovx_int_log_message("Can't create directory '%s': %s\n", part.c_str(),
                                strerror(errno));
            return false;
        }
    }
    return true;
}

bool replace_file_atomically(const std::string& path, const std::string& text,
                             std::string* error) {
    std::string refused;
    const std::string target = resolve_target(path, &refused);
    if (target.empty()) {
        ovx_int_log_message("Not writing preferences file: %s.\n", refused.c_str());
        if (error != nullptr)
            *error = "refusing to write: " + refused;
        return false;
    }
    if (!make_parent_directory(target))
        return false;
    const std::string dir = parent_of(target);
    const auto slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmp = dir + "/." + base + ".XXXXXX";

    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        const int err = errno;
        log_failure(target, "creating a temporary file", err);
        if (error != nullptr)
            *error = "can't write in " + dir + ": " + strerror(err);
        return false;
    }
    // Keep the permissions a user gave the old file; a new one stays private (mkstemp's 0600).
    struct stat old {};
    if (stat(target.c_str(), &old) == 0)
        (void)fchmod(fd, old.st_mode & 07777);

    const char* step = nullptr;
    int why = 0;
    if (!write_all(fd, text)) {
        step = "writing";
        why = errno;
    } else if (fsync(fd) != 0) {
        step = "syncing";
        why = errno;
    }
    if (close(fd) != 0 && step == nullptr) {
        step = "closing";
        why = errno;
    }
    if (step == nullptr && rename(tmp.c_str(), target.c_str()) != 0) {
        step = "renaming";
        why = errno;
    }
    if (step != nullptr) {
        unlink(tmp.c_str());
        log_failure(target, step, why);
        if (error != nullptr)
            *error = "can't write " + target + " (" + step + "): " + strerror(why);
        return false;
    }
    // Make the rename itself durable; a failure here cannot undo it, so it is not an error.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)fsync(dfd);
        close(dfd);
    }
    return true;
}

WriterLock::WriterLock(const std::string& path) {
    if (!make_parent_directory(path))
        return;
    const std::string lock_path = path + ".lock";
    fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        ovx_int_log_message("Can't open preferences lock '%s': %s\n", lock_path.c_str(),
                            strerror(errno));
        return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        ovx_int_log_message("Can't lock '%s': %s\n", lock_path.c_str(), strerror(errno));
        close(fd_);
        fd_ = -1;
        return;
    }
}

WriterLock::~WriterLock() {
    if (fd_ >= 0)
        close(fd_); // closing drops the flock
}

} // namespace ovx::prefs
