// Which log slot a process takes, and that it is opened safely. A process picks its slot once, at
// its first message, so every scenario runs in a forked child that logs and ends; this process
// never logs. The slots live in a private directory given through OVIX_LOG_DIR.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "ovix/version.h"
#include "testing/support/temp_home.h"
#include "tests/utils/stamp.h"

namespace {

namespace fs = std::filesystem;
using ovx_test::read_file;
using ovx_test::write_file;

// Number of log slots, numbered 0 to 4; it sizes the per-slot arrays and bounds the loops below.
constexpr int slots = 5;

std::string banner() { return std::string("Ovix version ") + OVIX_VERSION + "\n"; }

using ovx_test::is_message;

// Gives each test an empty slot directory and ways to run children in it: run_child for one that
// logs and ends, start_holder for one that stays alive and keeps its locks.
class LogSlots : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "ovix-slots-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // Also ends a holder left over when an assertion stopped the test early, before its
        // directory is removed.
        release_holder();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string slot(int n) const {
        std::array<char, 32> name{};
        std::snprintf(name.data(), name.size(), "/ovix%02d.log", n);
        return dir_ + name.data();
    }

    // Runs body in a fresh child whose slots are in our directory; answers its exit status.
    int run_child(const std::function<int()>& body) const {
        const pid_t pid = fork();
        if (pid == 0) {
            // Set after the fork, so this process's own environment does not change.
            setenv("OVIX_LOG_DIR", dir_.c_str(), 1);
            // _exit skips the static destructors and exit handlers that the child copied from the
            // test process.
            _exit(body());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A signal is reported as 128 plus its number, so an abort (6) gives 134 and cannot be
        // mistaken for the small codes the bodies return.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // A child that runs before_wait, then stays alive (holding what it locked) until released.
    void start_holder(const std::function<void()>& before_wait) {
        // The child writes one byte to ready when its setup is done, and the parent ends it by
        // closing release.
        std::array<int, 2> ready{};
        std::array<int, 2> release{};
        ASSERT_EQ(pipe(ready.data()), 0);
        ASSERT_EQ(pipe(release.data()), 0);
        holder_ = fork();
        if (holder_ == 0) {
            close(ready[0]);
            // If the child kept its own copy of the write end, the read below would never see end
            // of file.
            close(release[1]);
            setenv("OVIX_LOG_DIR", dir_.c_str(), 1);
            before_wait();
            const char c = 'r';
            (void)!write(ready[1], &c, 1);
            char ignored = 0;
            while (read(release[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        // With the parent's copy closed, a child that dies before reporting makes the read below
        // return 0, and the assertion fails instead of hanging.
        close(ready[1]);
        close(release[0]);
        release_fd_ = release[1];
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
    }

    void release_holder() {
        // Makes a second call harmless: a test may release the holder itself, and TearDown calls
        // this again.
        if (holder_ <= 0)
            return;
        // Closing the last write end gives the child end of file. Waiting for its exit ensures
        // that its locks are gone on return.
        close(release_fd_);
        waitpid(holder_, nullptr, 0);
        holder_ = -1;
    }

    static void set_mtime(const std::string& path, time_t t) {
        // Sets access and modification time alike; with AT_SYMLINK_NOFOLLOW a symlink itself would
        // be stamped, not its target.
        const std::array<timespec, 2> times{timespec{t, 0}, timespec{t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW), 0) << path;
    }

    // Regular files in every slot, "old N" inside, with the given modification times.
    void make_files(const std::array<time_t, slots>& mtimes) const {
        for (int n = 0; n < slots; ++n) {
            write_file(slot(n), "old " + std::to_string(n) + "\n");
            // Must follow the write, which sets the modification time to now.
            set_mtime(slot(n), mtimes[n]);
        }
    }

    std::string dir_;
    pid_t holder_ = -1;
    int release_fd_ = -1;
};

// Logs one line and checks that the logger reports the expected file (null: standard error).
int log_and_check_name(const char* text, const std::string& expected) {
    ovx_int_log_message("%s\n", text);
    const char* name = ovx_int_get_logfile_name();
    // The result becomes the child's exit status: 3 means a file was used where standard error was
    // expected, 4 a wrong file or none.
    if (expected.empty())
        return name == nullptr ? 0 : 3;
    return (name != nullptr && expected == name) ? 0 : 4;
}

TEST_F(LogSlots, FirstMessageCreatesSlotZeroPrivatelyWithBannerAndStampedLine) {
    const std::string expected = slot(0);
    ASSERT_EQ(run_child([&] {
                  umask(0); // the mode must not depend on the caller's umask
                  return log_and_check_name("hello 42", expected);
              }),
              0);
    const std::string text = read_file(slot(0));
    ASSERT_EQ(text.substr(0, banner().size()), banner());
    EXPECT_TRUE(is_message(text.substr(banner().size()), "hello 42\n")) << text;
    struct stat st{};
    ASSERT_EQ(stat(slot(0).c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits too, so the mode must be exactly read and write
    // for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(slot(1)));
}

TEST_F(LogSlots, SecondLiveProcessTakesSlotOne) {
    // The holder stays alive after logging, so slot 0 is still in use when the second process
    // picks its slot.
    start_holder([] { ovx_int_log_message("first process\n"); });
    ASSERT_EQ(run_child([&] { return log_and_check_name("second process", slot(1)); }), 0);
    release_holder();
    EXPECT_NE(read_file(slot(0)).find("] first process\n"), std::string::npos);
    const std::string second = read_file(slot(1));
    EXPECT_NE(second.find("] second process\n"), std::string::npos);
    EXPECT_EQ(second.find("first process"), std::string::npos);
}

TEST_F(LogSlots, ProcessThatNeverLogsCreatesNoFile) {
    // Calls several utilities that must work without logging. Asking for the log's name must not
    // open one either, so the result is null and the directory stays empty.
    ASSERT_EQ(run_child([] {
                  ovx_int_get_dbg_flag('t');
                  std::free(ovx_int_get_lib_path("libtir"));
                  std::free(ovx_int_my_malloc(16));
                  return ovx_int_get_logfile_name() == nullptr ? 0 : 3;
              }),
              0);
    EXPECT_TRUE(fs::is_empty(dir_));
}

// What each slot holds before the child logs.
enum class Kind { Missing, File, Directory, LinkToFile, DanglingLink };

// One starting state of the directory and the slot the logger must pick from it. The times are
// ignored for Missing and DanglingLink.
struct SlotCase {
    const char* name;
    std::array<Kind, slots> kinds;
    std::array<time_t, slots> mtimes; // of files, directories and link targets
    int expected;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class SlotChoice : public LogSlots, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotChoice, TakesTheExpectedSlotAndLeavesTheOthersAlone) {
    const SlotCase& c = GetParam();
    std::array<std::string, slots> before;
    for (int n = 0; n < slots; ++n) {
        // Link targets sit beside the slots under names that no slot uses.
        const std::string target = dir_ + "/target" + std::to_string(n);
        switch (c.kinds[n]) {
        case Kind::Missing:
            break;
        case Kind::File:
            write_file(slot(n), "old " + std::to_string(n) + "\n");
            set_mtime(slot(n), c.mtimes[n]);
            break;
        case Kind::Directory:
            fs::create_directory(slot(n));
            set_mtime(slot(n), c.mtimes[n]);
            break;
        case Kind::LinkToFile:
            write_file(target, "target " + std::to_string(n) + "\n");
            // Stamps the target, so a logger that followed the link would see the oldest file and
            // pick it.
            set_mtime(target, c.mtimes[n]);
            fs::create_symlink(target, slot(n));
            break;
        case Kind::DanglingLink:
            // The target is not created, so opening the slot through the link with O_CREAT could
            // bring it into being.
            fs::create_symlink(target, slot(n));
            break;
        }
        // Snapshot for the checks after the child has run: the chosen slot must begin with it, and
        // the others must still equal it.
        before[n] = read_file(slot(n));
    }

    ASSERT_EQ(run_child([&] { return log_and_check_name("chosen", slot(c.expected)); }), 0);

    const std::string chosen = read_file(slot(c.expected));
    ASSERT_EQ(chosen.substr(0, before[c.expected].size()), before[c.expected])
        << "a reused slot keeps its earlier lines first";
    const std::string added = chosen.substr(before[c.expected].size());
    EXPECT_EQ(added.substr(0, banner().size()), banner());
    // Capping the offset keeps substr from throwing when the added text is shorter than the
    // banner, so the check fails with a message.
    EXPECT_TRUE(is_message(added.substr(std::min(added.size(), banner().size())), "chosen\n"))
        << chosen;
    for (int n = 0; n < slots; ++n) {
        if (n == c.expected)
            continue;
        EXPECT_EQ(read_file(slot(n)), before[n]) << "slot " << n;
        const std::string target = dir_ + "/target" + std::to_string(n);
        if (c.kinds[n] == Kind::LinkToFile) {
            EXPECT_EQ(read_file(target), "target " + std::to_string(n) + "\n");
        }
        if (c.kinds[n] == Kind::DanglingLink) {
            EXPECT_FALSE(fs::exists(target)) << "created through a dangling link";
        }
    }
}

using K = Kind;
// In the first case slot 2 has the smallest time, 100. In the second, slots 1 and 3 share 100 and
// the lower number wins. Where slot 0 is a directory or a link with time 10, it is passed over and
// slot 3, with 200, is the oldest regular file.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotChoice,
    ::testing::Values(
        SlotCase{"OldestFileIsAppendedTo", {K::File, K::File, K::File, K::File, K::File},
                 {500, 400, 100, 300, 200}, 2},
        SlotCase{"EqualAgeLowerSlotWins", {K::File, K::File, K::File, K::File, K::File},
                 {500, 100, 300, 100, 200}, 1},
        SlotCase{"DirectoryIsNeverChosen", {K::Directory, K::File, K::File, K::File, K::File},
                 {10, 400, 300, 200, 250}, 3},
        SlotCase{"MissingSlotAfterDirectoryIsTaken",
                 {K::Directory, K::Missing, K::Missing, K::Missing, K::Missing}, {10, 0, 0, 0, 0},
                 1},
        SlotCase{"SymlinkToOldFileIsNeverWrittenThrough",
                 {K::LinkToFile, K::File, K::File, K::File, K::File}, {10, 400, 300, 200, 250}, 3},
        SlotCase{"DanglingSymlinkIsNoFreeSlot",
                 {K::DanglingLink, K::Missing, K::Missing, K::Missing, K::Missing}, {0, 0, 0, 0, 0},
                 1}),
    [](const ::testing::TestParamInfo<SlotCase>& p) { return std::string(p.param.name); });

// A slot keeps earlier lines only while small: an oversized one is emptied when reused, so the
// run-time directory (a memory file system) cannot fill up with old logs.
TEST_F(LogSlots, OversizedSlotIsEmptiedWhenReused) {
    make_files({500, 400, 100, 300, 200});
    write_file(slot(2), std::string(5 * 1024 * 1024, 'x'));
    // The write above made slot 2 the newest file, so its time is set back to keep it the one to
    // reuse.
    set_mtime(slot(2), 100);
    ASSERT_EQ(run_child([&] { return log_and_check_name("fresh start", slot(2)); }), 0);
    const std::string text = read_file(slot(2));
    ASSERT_EQ(text.substr(0, banner().size()), banner()) << "the old lines are gone";
    EXPECT_TRUE(is_message(text.substr(banner().size()), "fresh start\n")) << text.size();
}

TEST_F(LogSlots, FileOfAnotherUserIsNeverChosen) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    make_files({500, 400, 100, 300, 200});
    // Slot 2 stays the oldest, since chown leaves the modification time alone, but it now has
    // another owner. The next oldest is slot 4, with time 200.
    ASSERT_EQ(chown(slot(2).c_str(), 65534, 65534), 0);
    ASSERT_EQ(run_child([&] { return log_and_check_name("not foreign", slot(4)); }), 0);
    EXPECT_EQ(read_file(slot(2)), "old 2\n");
}

// Slots held by a live process are passed over: the next oldest free one is taken, then the
// slots beyond the five reused ones; only with every slot held does the log go to standard
// error. The holder locks the way a logger does (flock).
struct LockCase {
    const char* name;
    std::vector<int> held;
    int expected; // -1: standard error
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockedSlots : public LogSlots, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockedSlots, HeldSlotsArePassedOverAndOnlyWithAllHeldTheLogGoesToStandardError) {
    make_files({500, 400, 100, 300, 200});
    const LockCase& c = GetParam();
    start_holder([&] {
        for (int n : c.held) {
            const int fd = open(slot(n).c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
                _exit(9);
        }
    });
    const std::string captured = dir_ + "/stderr.txt";
    const std::string expected = c.expected < 0 ? std::string() : slot(c.expected);
    ASSERT_EQ(run_child([&] {
                  const int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
                      return 8;
                  return log_and_check_name("taken", expected);
              }),
              0);
    release_holder();
    const std::string err = read_file(captured);
    if (c.expected < 0) {
        ASSERT_EQ(err.substr(0, banner().size()), banner());
        EXPECT_TRUE(is_message(err.substr(banner().size()), "taken\n")) << err;
    } else {
        EXPECT_EQ(err, "");
        EXPECT_NE(read_file(slot(c.expected)).find("] taken\n"), std::string::npos);
    }
    for (int n = 0; n < slots; ++n) {
        if (n != c.expected) {
            EXPECT_EQ(read_file(slot(n)), "old " + std::to_string(n) + "\n") << "slot " << n;
        }
    }
}

std::vector<int> all_up_to(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedSlots,
                         ::testing::Values(LockCase{"OldestHeldTakesTheNextOldest", {2}, 4},
                                           LockCase{"FiveHeldTakesTheSixth", all_up_to(slots), slots},
                                           LockCase{"SixHeldTakesTheSeventh", all_up_to(slots + 1), slots + 1},
                                           LockCase{"AllHeldGoesToStandardError", all_up_to(OVX_LOG_SLOTS), -1}),
                         [](const ::testing::TestParamInfo<LockCase>& p) {
                             return std::string(p.param.name);
                         });

// A program that links libovx and libovix has two copies of the logger: they share the one
// slot the first of them took, and the second one's unloading leaves the first one's lock.
TEST_F(LogSlots, SecondLoggerCopyInAProcessWritesIntoTheSameSlot) {
    const char* build = std::getenv("OVIX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string lib = std::string(build) + "/lib/libovix.so.0";
    start_holder([&] {
        ovx_int_log_message("first copy\n");
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            _exit(5);
        auto log = reinterpret_cast<void (*)(const char*, ...)>(dlsym(handle, "ovx_log_message"));
        if (log == nullptr)
            _exit(6);
        log("second copy\n");
        dlclose(handle);
        ovx_int_log_message("first copy again\n");
    });
    EXPECT_FALSE(fs::exists(slot(1))) << "one process, one slot";
    const std::string text = read_file(slot(0));
    EXPECT_NE(text.find("] first copy\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] second copy\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] first copy again\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(banner(), 1), std::string::npos) << "one banner: " << text;
    // Slot 0 is the oldest now: another process would take it if the lock had gone with the
    // second copy's descriptor.
    for (int n = 1; n < slots; ++n) {
        write_file(slot(n), "newer\n");
        set_mtime(slot(n), time(nullptr) + 1000);
    }
    ASSERT_EQ(run_child([&] { return log_and_check_name("another process", slot(1)); }), 0)
        << "slot 0 is still held after the second copy went";
}

// A log that passes its limit while the process runs keeps its start and its latest lines.
TEST_F(LogSlots, GrowingLogIsTrimmedToItsStartAndItsLatestLines) {
    constexpr long limit = 1024 * 1024;
    const std::string line(200, 'x');
    ASSERT_EQ(run_child([&] {
                  ovx_int_log_message("start-up line\n");
                  for (int i = 0; i < 20000; ++i) {
                      ovx_int_log_message("message %d %s\n", i, line.c_str());
                      struct stat st{};
                      if (i % 500 == 0 && stat(slot(0).c_str(), &st) == 0 && st.st_size > limit + 64 * 1024)
                          return 7;
                  }
                  return 0;
              }),
              0)
        << "the log stayed within its limit while it grew";
    const std::string text = read_file(slot(0));
    EXPECT_LE(static_cast<long>(text.size()), limit + 64 * 1024);
    EXPECT_EQ(text.substr(0, banner().size()), banner());
    EXPECT_NE(text.find("] start-up line\n"), std::string::npos);
    const auto marker = text.find("bytes of messages left out here to keep the log small\n");
    EXPECT_NE(marker, std::string::npos);
    EXPECT_EQ(text.find("left out here", text.find('\n', marker)), std::string::npos) << "one line says what was left out";
    EXPECT_NE(text.find("] message 19999 "), std::string::npos) << "the latest line is there";
    EXPECT_EQ(text.find("] message 10000 "), std::string::npos) << "a line from the middle is not";
    // Every line is whole: a stamp, or the line that says what was left out.
    std::istringstream lines(text.substr(banner().size()));
    for (std::string l; std::getline(lines, l);)
        ASSERT_TRUE(l.rfind("[", 0) == 0) << "a cut line: " << l.substr(0, 60);
}

// Without OVIX_LOG_DIR the slots are in the per-user run-time directory.
TEST_F(LogSlots, WithoutOvixLogDirTheSlotsAreInTheRunTimeDirectory) {
    const std::string run = dir_ + "/run";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    EXPECT_EQ(run_child([&run] {
                  // run_child has just set the variable in this child, so it has to be removed
                  // here.
                  unsetenv("OVIX_LOG_DIR");
                  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
                  ovx_int_log_message("into the run-time directory\n");
                  return ovx_int_get_logfile_name() != nullptr ? 0 : 1;
              }),
              0);
    // The test makes only the run directory; the ovix directory below it has to come from the
    // logger.
    EXPECT_NE(read_file(run + "/ovix/ovix00.log").find("into the run-time directory"), std::string::npos);
}

} // namespace
