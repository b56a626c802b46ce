/*
 * Creates a uniquely named directory under the system's temporary path and points HOME at it, then
 * puts the old value back and deletes the tree; the environment belongs to the whole process, so
 * nested objects must end in reverse order of creation.
 */
#include "testing/support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ovx_test {

TempHome::TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovix-home-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    home_ = tmpl;
    std::filesystem::create_directories(config_dir());
    // The value is copied because the setenv below may invalidate the pointer getenv returned.
    if (const char* h = std::getenv("HOME")) {
        had_home_ = true;
        old_home_ = h;
    }
    setenv("HOME", home_.c_str(), 1);
}

TempHome::~TempHome() {
    if (had_home_)
        setenv("HOME", old_home_.c_str(), 1);
    else
        unsetenv("HOME");
    // With an error_code remove_all reports a filesystem error instead of throwing, and an
    // exception leaving a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
}

void TempHome::write_config(const std::string& text) const { write_file(config_file(), text); }

std::string TempHome::read_config() const { return read_file(config_file()); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace ovx_test
