#include "tests/xplane/plugin_logs.h"

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ovx_test {
namespace {

bool is_loader_log_name(const std::string& name) {
    if (name.size() != 10 || name.compare(0, 4, "ovix") != 0)
        return false;
    for (std::size_t i = 4; i < name.size(); ++i)
        if (std::isalnum(static_cast<unsigned char>(name[i])) == 0)
            return false;
    return true;
}

bool starts_as_plugin_log(const std::string& path) {
    static const std::string first = "Ovix plugin starting";
    std::ifstream in(path);
    std::string head(first.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    return in.gcount() == static_cast<std::streamsize>(first.size()) && head == first;
}

} // namespace

void remove_plugin_logs(std::time_t since) {
    DIR* dir = opendir("/tmp");
    if (dir == nullptr)
        return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!is_loader_log_name(name))
            continue;
        std::string path = "/tmp/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_mtime < since)
            continue;
        if (starts_as_plugin_log(path))
            unlink(path.c_str());
    }
    closedir(dir);
}

} // namespace ovx_test
