/*
 * Puts a text on disk under a temporary name and gives it the final name only once it is complete
 * and synced, by rename to replace a file or by link to refuse an existing one. The temporary file
 * lies in the target's directory because both calls work only within one filesystem.
 */
#include "tools/ovix/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace ovix_cli {

bool write_file_atomically(const std::string& path, const std::string& text, bool exclusive,
                           std::string* error) {
    std::filesystem::path target(path);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        *error = "cannot create " + target.parent_path().string() + ": " + ec.message();
        return false;
    }
    std::filesystem::permissions(target.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    std::string tmpl = path + ".XXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a mutable, null-terminated
    // copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    const char* p = text.data();
    size_t left = text.size();
    bool ok = true;
    while (ok && left > 0) {
        // write may take only part of the text: if 4096 of 10000 bytes go out, the next round
        // sends the other 5904.
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    ok = ok && fsync(fd) == 0;
    // Saved at once, because close and unlink may overwrite errno.
    int saved = errno;
    close(fd);
    if (ok) {
        // link() refuses an existing target, which makes the exclusive case race-free.
        if (exclusive) {
            ok = link(name.data(), path.c_str()) == 0;
            saved = errno;
            // After a successful link the file has two names; this drops the temporary one, and
            // after a failed link the file itself.
            unlink(name.data());
            if (!ok) {
                *error = saved == EEXIST ? path + " exists already" : "cannot write " + path + ": " + std::strerror(saved);
                return false;
            }
            return true;
        }
        ok = rename(name.data(), path.c_str()) == 0;
        saved = errno;
    }
    if (!ok) {
        unlink(name.data());
        *error = "cannot write " + path + ": " + std::strerror(saved);
    }
    return ok;
}

} // namespace ovix_cli
