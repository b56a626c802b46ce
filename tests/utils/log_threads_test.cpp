// Threads that log at once, from the very first message on: one slot is taken, one banner is
// written, and no two lines are woven into each other.
#include <latch>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "ovix/version.h"
#include "testing/support/temp_home.h"
#include "tests/utils/stamp.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Eight threads write 400 lines each into a fresh log directory; the file is then read back and
// every line after the banner is parsed into its thread and line numbers.
TEST(LogThreads, ConcurrentFirstMessagesAndLinesNeverInterleave) {
    std::string tmpl = (fs::temp_directory_path() / "ovix-threads-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the template must be writable and its final name is
    // copied to dir only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string dir = tmpl;
    setenv("OVIX_LOG_DIR", dir.c_str(), 1);

    constexpr int threads = 8;
    constexpr int lines = 400;
    const std::string payload(120, 'x');
    // Each worker waits here until the eighth has arrived, so the first messages compete to open
    // the log instead of one thread opening it alone.
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; the locals captured by
        // reference outlive the threads, which are joined below.
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int l = 0; l < lines; ++l)
                ovx_int_log_message("thread %d line %d %s\n", t, l, payload.c_str());
        });
    }
    for (auto& w : workers)
        w.join();

    ASSERT_NE(ovx_int_get_logfile_name(), nullptr);
    EXPECT_EQ(std::string(ovx_int_get_logfile_name()), dir + "/ovix00.log");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1) << "more than one slot taken";

    std::istringstream log(ovx_test::read_file(dir + "/ovix00.log"));
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, std::string("Ovix version ") + OVIX_VERSION);
    const std::string tail = " " + payload;
    std::set<std::pair<int, int>> seen;
    int malformed = 0;
    while (std::getline(log, line)) {
        const auto rest = ovx_test::after_stamp(line);
        int t = -1;
        int l = -1;
        int used = 0;
        const std::string body(rest.value_or(""));
        if (!rest || std::sscanf(body.c_str(), "thread %d line %d%n", &t, &l, &used) != 2 ||
            body.substr(static_cast<std::size_t>(used)) != tail) {
            if (++malformed <= 3)
                ADD_FAILURE() << "malformed line: " << line;
            continue;
        }
        seen.emplace(t, l);
    }
    EXPECT_EQ(malformed, 0);
    // A lost message leaves fewer than 8 * 400 = 3200 distinct pairs.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * lines));
    fs::remove_all(dir);
}

} // namespace
