/*
 * Checks the lock-file semaphores and the single-instance check that uses the same kind of lock.
 * The lock belongs to a process, not to a thread or a handle, so each contest needs a forked child
 * that creates its own semaphore on the same path. PeerProcess holds a lock until the test lets
 * go, while hold_lock_in_child holds it for a fixed time, which the tests of waiting need. A
 * process that ends drops its locks, and several children rely on that instead of unlocking.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/ipc/ipc_utils.h"
#include "tests/ipc/peer_process.h"
#include "testing/support/temp_home.h"

namespace {

using ovx_test::PeerProcess;
using ovx_test::TempDir;

// Forks a child that takes the lock on path, holds it for hold_us and ends, which drops it;
// returns the child's pid once it holds the lock, or -1.
pid_t hold_lock_in_child(const std::string& path, useconds_t hold_us) {
    // The pipe carries one byte, sent only after the lock is taken, so when the read below returns
    // the caller can count on the lock being held. The holding time runs from about that moment.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        semaphore_p s = ovx_int_createSemaphore(path.c_str());
        ovx_int_lockSemaphore(s);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        usleep(hold_us);
        _exit(0);
    }
    char c = 0;
    // A failed fork gives a negative pid, and the test on it comes first so that the read is
    // skipped.
    bool held = pid > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    return held ? pid : -1;
}

TEST(Semaphore, NullIsRefusedByEveryOperation) {
    EXPECT_FALSE(ovx_int_lockSemaphore(nullptr));
    EXPECT_FALSE(ovx_int_tryLockSemaphore(nullptr));
    EXPECT_FALSE(ovx_int_boundedLockSemaphore(nullptr, 1000));
    EXPECT_FALSE(ovx_int_testLockSemaphore(nullptr));
    EXPECT_FALSE(ovx_int_unlockSemaphore(nullptr));
    ovx_int_closeSemaphore(nullptr);
    // Creating fails with null when the lock file's directory is missing, and the calls above show
    // that such a null can be passed on without harm.
    EXPECT_EQ(ovx_int_createSemaphore("/nonexistent-dir/lock"), nullptr);
}

TEST(Semaphore, LockOfOneProcessExcludesAnotherUntilReleased) {
    TempDir dir;
    std::string p = dir.path("lock");
    semaphore_p sem = ovx_int_createSemaphore(p.c_str());
    ASSERT_NE(sem, nullptr);
    ASSERT_TRUE(ovx_int_lockSemaphore(sem));
    // Answers in two bits: 1 if the test found the lock free, 2 if try-lock took it. Held gives 0
    // and free gives 3. The test goes first, before this process takes the lock itself.
    auto probe = [&] {
        semaphore_p s = ovx_int_createSemaphore(p.c_str());
        int r = (ovx_int_testLockSemaphore(s) ? 1 : 0) | (ovx_int_tryLockSemaphore(s) ? 2 : 0);
        ovx_int_closeSemaphore(s);
        return r;
    };
    {
        // The inner scope ends the child before the next step, so it cannot interfere with the
        // unlocking and the second probe.
        PeerProcess other(probe);
        EXPECT_EQ(other.result(), 0) << "neither test nor try-lock may succeed while held";
    }
    ASSERT_TRUE(ovx_int_unlockSemaphore(sem));
    {
        PeerProcess other(probe);
        EXPECT_EQ(other.result(), 3);
    }
    ovx_int_closeSemaphore(sem);
}

TEST(Semaphore, MappedRecordLocksExcludeProcesses) {
    mmap_s m{};
    ASSERT_TRUE(ovx_int_mmap_file_exclusive(16, &m));
    ASSERT_TRUE(ovx_int_lockSemaphore(m.sem));
    std::string p = m.fname;
    PeerProcess other([&] {
        mmap_s o{};
        // A failed mapping reports -1, which keeps the expected 0 for one meaning: the mapping
        // worked and the lock was refused.
        if (!ovx_int_mmap_file(p.c_str(), 16, &o))
            return -1;
        return ovx_int_tryLockSemaphore(o.sem) ? 1 : 0;
    });
    EXPECT_EQ(other.result(), 0);
    other.release();
    ovx_int_unmap_file(&m);
}

TEST(Semaphore, ThreadsOfOneProcessDoNotExcludeEachOther) {
    TempDir dir;
    semaphore_p sem = ovx_int_createSemaphore(dir.path("lock").c_str());
    ASSERT_TRUE(ovx_int_lockSemaphore(sem));
    std::atomic<bool> got{false};
    // The same semaphore is already locked by the main thread, yet this succeeds: threads that
    // need to exclude each other need a mutex besides.
    std::thread t([&] { got = ovx_int_tryLockSemaphore(sem); });
    t.join();
    EXPECT_TRUE(got.load());
    ovx_int_closeSemaphore(sem);
}

TEST(Semaphore, LockWaitsForTheOtherProcessToRelease) {
    TempDir dir;
    std::string p = dir.path("lock");
    // The child holds for 300 ms; the check below asks for only 200, since part of that time
    // passes before the clock starts.
    pid_t pid = hold_lock_in_child(p, 300000);
    ASSERT_GT(pid, 0);
    semaphore_p sem = ovx_int_createSemaphore(p.c_str());
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ovx_int_lockSemaphore(sem));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    ovx_int_closeSemaphore(sem);
    int status;
    waitpid(pid, &status, 0);
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double as_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST(BoundedLock, GivesUpNearItsLimitWhileAnotherProcessHolds) {
    TempDir dir;
    std::string p = dir.path("lock");
    // The child never unlocks, so the lock stays taken for the whole test, until holder is
    // destroyed at its end.
    PeerProcess holder([&] {
        semaphore_p s = ovx_int_createSemaphore(p.c_str());
        return ovx_int_lockSemaphore(s) ? 1 : 0;
    });
    ASSERT_EQ(holder.result(), 1);
    semaphore_p sem = ovx_int_createSemaphore(p.c_str());
    ASSERT_NE(sem, nullptr);
    // Starting from the largest duration and from zero lets the first round set both values.
    Clock::duration shortest = Clock::duration::max(), longest{};
    for (int i = 0; i < 50; ++i) {
        auto start = Clock::now();
        // The limit is in microseconds, so 2000 is 2 ms.
        EXPECT_FALSE(ovx_int_boundedLockSemaphore(sem, 2000));
        auto took = Clock::now() - start;
        shortest = std::min(shortest, took);
        longest = std::max(longest, took);
    }
    std::printf("bounded lock (2 ms) refused after %.3f to %.3f ms\n", as_ms(shortest), as_ms(longest));
    // The quickest of the 50 refusals has to last the full limit, and the slowest may overrun it
    // only within what a loaded machine explains.
    EXPECT_GE(shortest, milliseconds(2)) << "it keeps trying until its limit";
    EXPECT_LT(longest, milliseconds(100));

    auto start = Clock::now();
    EXPECT_FALSE(ovx_int_boundedLockSemaphore(sem, 0));
    EXPECT_LT(Clock::now() - start, milliseconds(100)) << "a zero limit is a single attempt";
    ovx_int_closeSemaphore(sem);
}

TEST(BoundedLock, TakesAFreeLockThatThenExcludesOthers) {
    TempDir dir;
    std::string p = dir.path("lock");
    semaphore_p sem = ovx_int_createSemaphore(p.c_str());
    ASSERT_NE(sem, nullptr);
    // A zero limit still makes one attempt, which is enough for a free lock.
    ASSERT_TRUE(ovx_int_boundedLockSemaphore(sem, 0));
    {
        PeerProcess other([&] {
            semaphore_p s = ovx_int_createSemaphore(p.c_str());
            return ovx_int_tryLockSemaphore(s) ? 1 : 0;
        });
        EXPECT_EQ(other.result(), 0);
    }
    ASSERT_TRUE(ovx_int_unlockSemaphore(sem));
    ovx_int_closeSemaphore(sem);
}

TEST(BoundedLock, GetsALockReleasedWithinItsLimit) {
    TempDir dir;
    std::string p = dir.path("lock");
    // The child lets go after 30 ms, well inside the 2 s limit given below.
    pid_t pid = hold_lock_in_child(p, 30000);
    ASSERT_GT(pid, 0);
    semaphore_p sem = ovx_int_createSemaphore(p.c_str());
    auto start = Clock::now();
    EXPECT_TRUE(ovx_int_boundedLockSemaphore(sem, 2000000));
    auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(15)) << "the lock was held when the wait began";
    // Staying under 1.5 s shows that the wait ended with the release and did not run on to the
    // limit.
    EXPECT_LT(took, milliseconds(1500));
    ovx_int_closeSemaphore(sem);
    int status;
    waitpid(pid, &status, 0);
}

struct InstanceCase {
    const char* name;
    bool other_holds;
    bool should_lock;
    // 0 means no other process holds the lock, 1 means one does; should_lock makes no difference
    // to the answer.
    int expected;
};

class InstanceCheck : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(InstanceCheck, AnswersWhetherAnotherProcessHoldsTheLock) {
    const auto& c = GetParam();
    TempDir dir;
    std::string p = dir.path("server.lock");
    // Empty when nobody else is to hold the lock; otherwise it lives to the end of the test, so
    // both calls below meet the same holder.
    std::unique_ptr<PeerProcess> holder;
    if (c.other_holds) {
        holder = std::make_unique<PeerProcess>([&] {
            semaphore_p s = nullptr;
            // The child takes the lock through the same function, so its result of 0 means that it
            // found the lock free and now owns it.
            return ovx_int_server_running_already(p.c_str(), true, &s, true);
        });
        ASSERT_EQ(holder->result(), 0);
    }
    semaphore_p sem = nullptr;
    EXPECT_EQ(ovx_int_server_running_already(p.c_str(), true, &sem, c.should_lock), c.expected);
    // This includes the held and the test-only cases, so the caller has a semaphore to close each
    // time.
    ASSERT_NE(sem, nullptr) << "the semaphore is handed over whatever the answer";
    ovx_int_closeSemaphore(sem);
    // The caller may pass null when it does not want the semaphore; the answer stays the same.
    EXPECT_EQ(ovx_int_server_running_already(p.c_str(), true, nullptr, c.should_lock), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstanceCheck,
                         ::testing::Values(InstanceCase{"FreeLock", false, true, 0},
                                           InstanceCase{"FreeTestOnly", false, false, 0},
                                           InstanceCase{"HeldLock", true, true, 1},
                                           InstanceCase{"HeldTestOnly", true, false, 1}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(InstanceCheckLife, FreedAsSoonAsTheHolderEnds) {
    TempDir dir;
    std::string p = dir.path("server.lock");
    auto holder = std::make_unique<PeerProcess>([&] {
        semaphore_p s = nullptr;
        return ovx_int_server_running_already(p.c_str(), true, &s, true);
    });
    ASSERT_EQ(holder->result(), 0);
    EXPECT_EQ(ovx_int_server_running_already(p.c_str(), true, nullptr, true), 1);
    // Destroying the holder waits for the child to be gone, so its lock is already dropped when
    // the next call asks.
    holder.reset();
    EXPECT_EQ(ovx_int_server_running_already(p.c_str(), true, nullptr, true), 0);
}

TEST(InstanceCheckLife, RelativeNamesLiveInTheConfigurationDirectory) {
    ovx_test::TempHome home;
    semaphore_p sem = nullptr;
    // With false as the second argument the name is resolved inside the configuration directory;
    // the other tests pass true with a full path.
    EXPECT_EQ(ovx_int_server_running_already(".test.lock", false, &sem, true), 0);
    EXPECT_EQ(access((home.config_dir() + "/.test.lock").c_str(), F_OK), 0);
    ovx_int_closeSemaphore(sem);
}

TEST(InstanceCheckLife, NoHomeMeansFailure) {
    ovx_test::TempHome home;
    // Without HOME there is no directory to place the relative name in. The answer is then -1,
    // distinct from both free and held, and callers must not take it for either.
    unsetenv("HOME");
    EXPECT_EQ(ovx_int_server_running_already(".test.lock", false, nullptr, true), -1);
}

} // namespace
