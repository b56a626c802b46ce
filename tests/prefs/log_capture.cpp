/*
 * Marks the end of the log at construction and later returns just what was added, read from that
 * offset in the log file or taken from Google Test's capture of standard error.
 */
#include "tests/prefs/log_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/utils/utils.h"

namespace ovx_test {

LogCapture::LogCapture() {
    // The first message of a process picks the log; make sure it has been picked.
    ovx_int_log_message("-- log capture --\n");
    if (const char* name = ovx_int_get_logfile_name()) {
        file_ = name;
        std::ifstream in(file_, std::ios::binary | std::ios::ate);
        offset_ = static_cast<long>(in.tellg());
    } else {
        testing::internal::CaptureStderr();
        capturing_stderr_ = true;
    }
}

// Ends a capture that the test never read; Google Test allows one standard error capture at a
// time.
LogCapture::~LogCapture() { (void)text(); }

const std::string& LogCapture::text() {
    if (done_)
        return text_;
    done_ = true;
    if (capturing_stderr_) {
        text_ = testing::internal::GetCapturedStderr();
    } else {
        std::ifstream in(file_, std::ios::binary);
        in.seekg(offset_);
        std::ostringstream ss;
        ss << in.rdbuf();
        text_ = ss.str();
    }
    return text_;
}

} // namespace ovx_test
