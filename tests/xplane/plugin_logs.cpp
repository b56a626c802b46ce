/*
 * Deletes the logs that plug-in starts left in the private log directory. A file must pass the
 * name, type, owner, time and first-bytes checks in turn, so logs that begin with other text stay.
 */
#include "tests/xplane/plugin_logs.h"

#include <array>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utils/utils.h"

namespace ovx_test {
namespace {

bool is_loader_log_name(const std::string& name) {
    // 7 + 6 + 4 = 17 characters, as in xplane-a1B2c3.log. The size is checked first because
    // compare throws when its position lies past the end.
    if (name.size() != 17 || name.compare(0, 7, "xplane-") != 0 || name.compare(13, 4, ".log") != 0)
        return false;
    for (std::size_t i = 7; i < 13; ++i)
        if (std::isalnum(static_cast<unsigned char>(name[i])) == 0)
            return false;
    return true;
}

bool starts_as_plugin_log(const std::string& path) {
    static const std::string first = "Ovix plugin starting";
    std::ifstream in(path);
    std::string head(first.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the message gives a smaller gcount and is kept.
    return in.gcount() == static_cast<std::streamsize>(first.size()) && head == first;
}

} // namespace

void remove_plugin_logs(std::time_t since) {
    std::array<char, 4096> log_dir{};
    if (!ovx_int_get_runtime_dir(log_dir.data(), log_dir.size()))
        return;
    DIR* dir = opendir(log_dir.data());
    if (dir == nullptr)
        return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!is_loader_log_name(name))
            continue;
        std::string path = std::string(log_dir.data()) + "/" + name;
        struct stat st;
        // lstat judges a symbolic link itself, so a link is skipped and its target is never
        // opened.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_mtime < since)
            continue;
        if (starts_as_plugin_log(path))
            unlink(path.c_str());
    }
    closedir(dir);
}

} // namespace ovx_test
