/*
 * Derives the installation's paths from the running executable's own location, so a tree moved as
 * a whole still finds its data. The user's configuration file is the exception: it depends on
 * HOME.
 */
#include "tools/ovix/install_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/utils/utils.h"

namespace ovix_cli {

std::string program_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().string();
}

std::string beside_bin(const std::string& relative) {
    std::filesystem::path p = std::filesystem::path(program_dir()).parent_path() / relative;
    // Works on the text alone, without touching the disk: from /opt/x/bin, "share/ovix/a" gives
    // /opt/x/share/ovix/a.
    return p.lexically_normal().string();
}

std::string data_file(const std::string& name) { return beside_bin("share/ovix/" + name); }

std::string config_file() {
    if (std::getenv("HOME") == nullptr)
        return {};
    char* p = ovx_int_get_default_file_name(nullptr);
    std::string s = p != nullptr ? p : "";
    std::free(p);
    return s;
}

} // namespace ovix_cli
