// Concurrent writers, in threads of one process and in two processes, never lose a write and
// never leave a file that does not parse.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/prefs/prefs.h"
#include "testing/support/log_capture.h"
#include "tests/prefs/prefs_fixture.h"

namespace {

using ovx_test::key_text;
using ovx_test::LogCapture;
using ovx_test::PrefsTest;

constexpr int rounds = 40;

std::string key_of(int writer, int k) {
    return "Key-" + std::to_string(writer) + "-" + std::to_string(k);
}

// Each writer changes its own keys, each several times; the last value is the round number.
bool run_writer(int writer, const char* section) {
    for (int round = 1; round <= rounds; ++round)
        for (int k = 0; k < 3; ++k)
            if (!ovx_int_change_key_int(section, key_of(writer, k).c_str(), round))
                return false;
    return true;
}

// Reloads the file from disk and checks that every writer's last value is there and that the
// file parsed without a complaint.
void expect_all_writes(int writers, const char* section) {
    ovx_int_free_prefs();
    LogCapture log;
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    EXPECT_EQ(log.text().find("line "), std::string::npos) << log.text();
    for (int w = 0; w < writers; ++w)
        for (int k = 0; k < 3; ++k) {
            int v = 0;
            EXPECT_TRUE(ovx_int_get_key_int(section, key_of(w, k).c_str(), &v)) << key_of(w, k);
            EXPECT_EQ(v, rounds) << key_of(w, k);
        }
}

TEST_F(PrefsTest, ThreadsWritingTheirOwnKeysLoseNothing) {
    load("# shared\n[Global]\nInput = \"X\"\n");
    constexpr int writers = 4;
    std::vector<std::thread> threads;
    std::vector<char> ok(writers, 0);
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w, &ok] {
            // Readers run alongside the writers.
            for (int i = 0; i < 5; ++i)
                (void)key_text("Global", "Input");
            ok[static_cast<size_t>(w)] = run_writer(w, w % 2 ? "Odd" : "Even");
        });
    for (auto& t : threads)
        t.join();
    for (int w = 0; w < writers; ++w)
        EXPECT_TRUE(ok[static_cast<size_t>(w)]) << "writer " << w;
    ovx_int_free_prefs();
    ASSERT_TRUE(ovx_int_read_prefs(nullptr, true));
    for (int w = 0; w < writers; ++w)
        for (int k = 0; k < 3; ++k) {
            int v = 0;
            EXPECT_TRUE(ovx_int_get_key_int(w % 2 ? "Odd" : "Even", key_of(w, k).c_str(), &v));
            EXPECT_EQ(v, rounds);
        }
    EXPECT_EQ(key_text("Global", "Input"), "X");
    EXPECT_EQ(home_.read_config().rfind("# shared\n", 0), 0u) << "the comment stays first";
}

TEST_F(PrefsTest, TwoProcessesWritingTheirOwnKeysLoseNothing) {
    load("[Global]\nInput = \"X\"\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(run_writer(1, "Shared") ? 0 : 1);
    const bool parent_ok = run_writer(0, "Shared");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(parent_ok);
    expect_all_writes(2, "Shared");
    EXPECT_EQ(key_text("Global", "Input"), "X");
}

} // namespace
