/*
 * Returns only what was appended to the loader's log after construction, by remembering the file's
 * path and size and cutting that many bytes off the front.
 */
#include "tests/xplane/log_capture.h"

#include "testing/support/temp_home.h"
#include "xplane/loader_internal.h"
#include "xplane/ovix_loader.h"

namespace ovx_test {

LogCapture::LogCapture() {
    if (ovix_loader::log_path().empty())
        ovix_log("%s", ""); // creates the file
    path_ = ovix_loader::log_path();
    start_ = read_file(path_).size();
}

std::string LogCapture::text() const {
    std::string all = read_file(path_);
    return all.size() >= start_ ? all.substr(start_) : std::string();
}

} // namespace ovx_test
