// The per-user directory for files that live as long as a session: the logs. Under /tmp anybody
// may create a name first, so the directory is accepted only when it is a real directory of
// this user that nobody else may enter.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/utils/utils.h"

namespace {

// Creates dir with mode 0700 when missing; true when it is then a directory (not a link) owned
// by this user without any access for group or others.
bool private_directory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool copy_out(const std::string& dir, char* buf, size_t size) {
    if (dir.size() >= size)
        return false;
    dir.copy(buf, dir.size());
    buf[dir.size()] = '\0';
    return true;
}

} // namespace

extern "C" {

bool ovx_int_get_runtime_dir(char* buf, size_t size) {
    if (buf == nullptr || size == 0)
        return false;
    buf[0] = '\0';
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        std::string dir = std::string(xdg) + "/ovix";
        if (private_directory(dir))
            return copy_out(dir, buf, size);
    }
    std::string dir = "/tmp/ovix-" + std::to_string(static_cast<unsigned long>(geteuid()));
    return private_directory(dir) && copy_out(dir, buf, size);
}

} // extern "C"
