/*
 * Lets a test read what was logged after a given moment, gives it a log directory of its own, and
 * changes environment variables for a scope. LogCapture reads the logger's file from the size it
 * had at construction, or redirects stderr to a temporary file when there is none. PrivateLogDir
 * has to be created before the first message of the process, since the logger chooses its file
 * then.
 */
#include "testing/support/log_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "common/utils/utils.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"

namespace ovx_test {

LogCapture::LogCapture() {
    // The logger picks its file at the first message; make sure that has happened.
    ovx_int_log_message("-- log capture --\n");
    if (const char* name = ovx_int_get_logfile_name()) {
        path_ = name;
        // Only the size: a reused slot can hold megabytes of earlier processes' lines.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path_, ec);
        start_ = ec ? 0 : static_cast<std::size_t>(size);
        return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovix-logcapture-XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return; // nothing to read back: text() stays empty and the checks on it fail
    path_ = tmpl;
    // Text still buffered belongs to the old stderr and must leave before the descriptor is
    // swapped.
    std::fflush(stderr);
    // Kept for the destructor, which also takes a non-negative value as the sign that stderr was
    // redirected.
    saved_stderr_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

LogCapture::~LogCapture() {
    if (saved_stderr_ < 0)
        return;
    std::fflush(stderr);
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
    ::unlink(path_.c_str());
}

std::string LogCapture::text() const {
    if (path_.empty())
        return {};
    // Opened anew on each call, so lines appended since the last one are seen.
    std::ifstream in(path_, std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(start_)))
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int LogCapture::count(const std::string& needle) const {
    const std::string t = text();
    int n = 0;
    // Advancing by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t pos = t.find(needle); pos != std::string::npos; pos = t.find(needle, pos + 1))
        ++n;
    return n;
}

// Searches everything since construction, so text logged before the call also satisfies it.
bool LogCapture::wait_for(const std::string& text_wanted, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + ovx_test::deadline(timeout);
    while (text().find(text_wanted) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

PrivateLogDir::PrivateLogDir(const char* tag) : owner_(static_cast<int>(getpid())) {
    const std::string name = std::string("ovix-") + tag + "-log-XXXXXX";
    std::string tmpl = (std::filesystem::temp_directory_path() / name).string();
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // Must come before the message below, which makes the logger open its file in this directory.
    setenv("OVIX_LOG_DIR", dir_.c_str(), 1);
    ovx_int_log_message("test log opened\n");
}

PrivateLogDir::~PrivateLogDir() {
    // A forked child that runs this destructor must not delete the directory its parent still
    // uses.
    if (static_cast<int>(getpid()) != owner_)
        return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer. had_ tells a variable set
    // to an empty string from one that was not set.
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
