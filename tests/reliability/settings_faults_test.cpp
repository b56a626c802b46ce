// A setting written while tracking runs, when the file cannot be written: the disk is full
// (the file size limit stands in for it) or the directory is read-only. The setter answers
// false, the old file stays intact and readable, and tracking goes on.
#include <chrono>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/prefs/prefs.h"
#include "testing/support/deadline.h"
#include "tests/reliability/core_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    for (auto end = Clock::now() + ovx_test::deadline(limit); Clock::now() < end; std::this_thread::sleep_for(1ms))
        if (cond())
            return true;
    return cond();
}

// The old file is whole and still reads as a configuration with the old value.
void expect_old_file_intact(const ovx_rel::CoreRun& run, const std::string& before) {
    EXPECT_EQ(ovx_test::read_file(run.home().config_file()), before);
    ASSERT_TRUE(ovx_int_read_prefs(run.home().config_file().c_str(), true));
    char* model = ovx_int_get_key("Global", "Model");
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model, "TestCap");
    free(model);
}

// Writes the pitch sensitivity of the "Default" profile the way the axis settings store it.
bool write_profile_setting(float value) {
    char* section = ovx_int_find_section("Title", "Default");
    if (section == nullptr)
        return false;
    bool ok = ovx_int_change_key_flt(section, "Pitch-sensitivity", value);
    free(section);
    return ok;
}

TEST(SettingsFaults, DiskFullWhileTrackingKeepsTheOldFile) {
    ovx_rel::CoreRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(eventually([&] { return run.published() > 10; }, 10000ms));
    const float old_mult = ovx_int_get_axis_param(run.axes(), PITCH, AXIS_MULT);
    const std::string before = ovx_test::read_file(run.home().config_file());
    ASSERT_FALSE(before.empty());

    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old_limit;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool ok = write_profile_setting(old_mult + 1.0f);
    // The axis setter answers whether the parameter exists and applies the value at once;
    // it cannot report the failed write, but the file must survive it all the same.
    EXPECT_TRUE(ovx_int_set_axis_param(run.axes(), PITCH, AXIS_MULT, old_mult + 1.0f));
    EXPECT_TRUE(ovx_int_set_axis_param(run.axes(), PITCH, AXIS_MULT, old_mult));
    const unsigned during = run.published();
    const bool tracked_on = eventually([&] { return run.published() > during + 10; }, 10000ms);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok) << "a setting that could not be written is not reported as saved";
    EXPECT_TRUE(tracked_on) << "tracking stopped while the disk was full";
    expect_old_file_intact(run, before);
    EXPECT_EQ(ovx_int_get_tracking_state(), RUNNING);
    // The cause gone, the same change goes through.
    EXPECT_TRUE(write_profile_setting(old_mult + 1.0f));
    EXPECT_NE(ovx_test::read_file(run.home().config_file()), before);
    EXPECT_EQ(run.stop(), 0);
}

// Exit codes of the tracking child.
enum ChildResult { child_ok = 0, child_no_start = 10, child_saved = 11, child_stalled = 12, child_no_privdrop = 13 };

TEST(SettingsFaults, ReadOnlyDirectoryWhileTrackingKeepsTheOldFile) {
    ovx_rel::CoreRun run;
    // The profile's section exists before the directory turns read-only, so the child's only
    // write is the setting itself.
    ovx_axes_t axes = nullptr;
    ovx_int_init_axes(&axes, "Default");
    ASSERT_NE(axes, nullptr);
    const float old_mult = ovx_int_get_axis_param(axes, PITCH, AXIS_MULT);
    ovx_int_close_axes(&axes);
    const std::string before = ovx_test::read_file(run.home().config_file());
    ASSERT_NE(before.find("Default"), std::string::npos);
    chmod(run.home().path().c_str(), 0755);
    chmod((run.home().path() + "/.config").c_str(), 0755);
    chmod(run.home().config_dir().c_str(), 0555);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root ignores directory modes: the tracking process runs as nobody instead.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0))
            _exit(child_no_privdrop);
        if (!run.start() || !eventually([&] { return run.published() > 10; }, 10000ms))
            _exit(child_no_start);
        if (write_profile_setting(old_mult + 1.0f))
            _exit(child_saved);
        ovx_int_set_axis_param(run.axes(), PITCH, AXIS_MULT, old_mult + 1.0f);
        const unsigned during = run.published();
        if (!eventually([&] { return run.published() > during + 10; }, 10000ms))
            _exit(child_stalled);
        run.stop();
        _exit(child_ok);
    }
    int status = 0;
    bool ended = false;
    for (auto end = Clock::now() + ovx_test::deadline(30s); !ended && Clock::now() < end; std::this_thread::sleep_for(5ms))
        ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    chmod(run.home().config_dir().c_str(), 0755);
    ASSERT_TRUE(ended) << "the tracking child hung";
    ASSERT_TRUE(WIFEXITED(status)) << "the tracking child crashed, signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), child_ok);
    expect_old_file_intact(run, before);
}

} // namespace
