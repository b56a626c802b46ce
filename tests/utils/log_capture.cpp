/*
 * Gives the test process a private log directory and implements the helpers that read the log and
 * change the environment. A static object creates the directory, points OVIX_LOG_DIR at it and
 * logs once, all before main; the process that created it removes it at exit. LogTail remembers
 * the log's length at construction and returns what follows.
 */
#include "tests/utils/log_capture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "common/utils/utils.h"
#include "testing/support/temp_home.h"

namespace ovx_test {
namespace {

struct PrivateLog {
    std::string dir;
    pid_t owner = getpid();

    PrivateLog() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ovix-testlog-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        setenv("OVIX_LOG_DIR", dir.c_str(), 1);
        // Logging now fixes the file while OVIX_LOG_DIR has this value; a later change by a test
        // cannot move it.
        ovx_int_log_message("test log opened\n");
    }
    // Death-test children that exit normally must not remove the parent's log.
    ~PrivateLog() {
        if (getpid() != owner)
            return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const PrivateLog private_log;

} // namespace

LogTail::LogTail() {
    const char* name = ovx_int_get_logfile_name();
    if (name == nullptr)
        throw std::runtime_error("the test process holds no log file");
    path_ = name;
    start_ = read_file(path_).size();
}

std::string LogTail::text() const { return read_file(path_).substr(start_); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, since setenv may invalidate getenv's pointer.
    if (const char* v = std::getenv(name)) {
        had_ = true;
        old_ = v;
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

} // namespace ovx_test
