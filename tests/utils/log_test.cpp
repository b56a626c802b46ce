// What one message looks like, and the error text of ovx_int_my_perror.
#include <cerrno>
#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "testing/support/log_capture.h"
#include "tests/utils/stamp.h"

namespace {

using ovx_test::LogCapture;

// For every test of this program, made before main: the log sits in a directory of its own and is
// open before any test changes HOME or the debug switches.
const ovx_test::PrivateLogDir private_log("utils-test");

void forward(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ovx_int_valog_message(format, ap);
    va_end(ap);
}

TEST(LogMessage, StampedFormattedAndFlushed) {
    LogCapture log;
    ovx_int_log_message("Initializing the tracker %d/%s.\n", 3, "x");
    forward("via list %s\n", "args");
    const std::string text = log.text();
    const std::size_t first_end = text.find('\n') + 1;
    EXPECT_TRUE(ovx_test::is_message(text.substr(0, first_end), "Initializing the tracker 3/x.\n"))
        << text;
    EXPECT_TRUE(ovx_test::is_message(text.substr(first_end), "via list args\n"))
        << log.text();
}

TEST(LogMessage, ErrorTextOfErrno) {
    LogCapture log;
    errno = ENOENT;
    ovx_int_my_perror("open config");
    EXPECT_EQ(errno, ENOENT) << "the caller may still look at errno";
    EXPECT_NE(log.text().find("] open config: No such file or directory\n"), std::string::npos)
        << log.text();
}

} // namespace
