/*
 * Exercises the fifo helpers on real fifos in throwaway directories: what making one does to
 * whatever already sits at the path, how opening for writing behaves with and without a reader,
 * what transfer and hang-up report, and how exclusive or numbered fifos are contested. Contention
 * is staged with PeerProcess children, since the lock works between processes. Such a child keeps
 * what it took until it is released or destroyed, so the scope and order of those objects decide
 * who holds what. Descriptors count as valid here only above zero, or from zero up where plain
 * open is involved.
 */
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/ipc/ipc_utils.h"
#include "tests/ipc/peer_process.h"
#include "testing/support/temp_home.h"

namespace {

using ovx_test::PeerProcess;
using ovx_test::TempDir;
using Clock = std::chrono::steady_clock;

// False for a missing path as well as for another file type; stat follows links, so a link to a
// fifo would count.
bool is_fifo(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

enum class Before { nothing, fifo, plain_file, empty_dir, full_dir };

// The succeeds field serves twice: it is the expected return value and also whether a fifo must
// stand at the path afterwards.
struct MakeFifoCase {
    const char* name;
    Before before;
    bool succeeds;
};

class MakeFifo : public ::testing::TestWithParam<MakeFifoCase> {};

TEST_P(MakeFifo, LeavesAFifoOrFails) {
    TempDir dir;
    std::string p = dir.path("f");
    switch (GetParam().before) {
    case Before::nothing:
        break;
    case Before::fifo:
        ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
        break;
    case Before::plain_file:
        ovx_test::write_file(p, "data");
        break;
    case Before::empty_dir:
        ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
        break;
    // The one starting state that must be refused: the directory has an entry, and the path must
    // still not be a fifo after the call.
    case Before::full_dir:
        ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
        ovx_test::write_file(p + "/inside", "x");
        break;
    }
    EXPECT_EQ(ovx_int_make_fifo(p.c_str()), GetParam().succeeds);
    EXPECT_EQ(is_fifo(p), GetParam().succeeds);
    if (GetParam().succeeds) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        // The mask drops the file type bits, leaving the permissions: read and write for the owner
        // alone, also where a plain file or directory stood before.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// The last argument turns the name field into the test's suffix, as in
// Paths/MakeFifo.LeavesAFifoOrFails/Missing, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Paths, MakeFifo,
                         ::testing::Values(MakeFifoCase{"Missing", Before::nothing, true},
                                           MakeFifoCase{"ExistingFifo", Before::fifo, true},
                                           MakeFifoCase{"PlainFile", Before::plain_file, true},
                                           MakeFifoCase{"EmptyDirectory", Before::empty_dir, true},
                                           MakeFifoCase{"DirectoryWithFiles", Before::full_dir, false}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(MakeFifoNull, Fails) { EXPECT_FALSE(ovx_int_make_fifo(nullptr)); }

TEST(FifoForWriting, WithoutReaderAndWithoutWaitingFailsAtOnce) {
    TempDir dir;
    auto start = Clock::now();
    // Nothing exists at the path yet. The call makes the fifo itself, and the check below shows
    // that it stays behind although the open failed.
    EXPECT_EQ(ovx_int_open_fifo_for_writing(dir.path("w").c_str(), false), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(is_fifo(dir.path("w")));
}

TEST(FifoForWriting, WithoutReaderWaitsThreeSecondsThenFails) {
    TempDir dir;
    auto start = Clock::now();
    EXPECT_EQ(ovx_int_open_fifo_for_writing(dir.path("w").c_str(), true), -1);
    auto waited = Clock::now() - start;
    // The bounds sit around three seconds: 100 ms of tolerance below, and 1.5 s above for a busy
    // machine.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::milliseconds(4500));
}

TEST(FifoForWriting, WithReaderOpensWithoutBlocking) {
    TempDir dir;
    std::string p = dir.path("w");
    ASSERT_TRUE(ovx_int_make_fifo(p.c_str()));
    // A blocking read-only open would wait for a writer, which this same thread opens only
    // afterwards, so without O_NONBLOCK the test would hang here.
    int reader = open(p.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int writer = ovx_int_open_fifo_for_writing(p.c_str(), false);
    ASSERT_GE(writer, 0);
    // The writer must stay non-blocking after the open, so that a full fifo gives an error instead
    // of stalling the sender.
    EXPECT_NE(fcntl(writer, F_GETFL) & O_NONBLOCK, 0);
    close(writer);
    close(reader);
}

// A reader end with one writer attached, so data can flow and hang-ups can be provoked.
struct FifoPair {
    // Declared first and so destroyed last: the directory goes only after the destructor's body
    // has closed both ends and the lock.
    TempDir dir;
    semaphore_p lock = nullptr;
    int reader = -1;
    int writer = -1;
    // The reader must come first, because the writer is opened without waiting and gets -1 if
    // nobody reads. Failures are not checked here; tests assert on the descriptors they need.
    FifoPair() {
        reader = ovx_int_open_fifo_exclusive(dir.path("pair").c_str(), &lock);
        writer = ovx_int_open_fifo_for_writing(dir.path("pair").c_str(), false);
    }
    ~FifoPair() {
        // A test that closes an end itself sets the field to -1, which keeps this from closing the
        // same number twice.
        if (writer >= 0)
            close(writer);
        if (reader >= 0)
            close(reader);
        ovx_int_closeSemaphore(lock);
    }
};

TEST(FifoTransfer, SentBytesArriveAndPollSeesThem) {
    FifoPair f;
    ASSERT_GT(f.reader, 0);
    ASSERT_GT(f.writer, 0);
    // Starts as true so that the check for false proves the poll wrote it.
    bool hup = true;
    EXPECT_EQ(ovx_int_pipe_poll(f.reader, 10, &hup), 0) << "nothing written yet";
    EXPECT_FALSE(hup);
    const char msg[] = "abc";
    // The size includes the terminating zero, so 4 bytes travel and buf arrives as a complete
    // string. Send reports success as 0, not as a byte count; receive returns the count.
    EXPECT_EQ(ovx_int_fifo_send(f.writer, msg, sizeof msg), 0);
    EXPECT_EQ(ovx_int_pipe_poll(f.reader, 100, &hup), 1);
    char buf[16] = {};
    EXPECT_EQ(ovx_int_fifo_receive(f.reader, buf, sizeof buf), static_cast<ssize_t>(sizeof msg));
    EXPECT_STREQ(buf, "abc");
}

TEST(FifoTransfer, WriterClosedIsAHangUpEvenWithDataWaiting) {
    FifoPair f;
    ASSERT_GT(f.writer, 0);
    ASSERT_EQ(ovx_int_fifo_send(f.writer, "x", 1), 0);
    close(f.writer);
    f.writer = -1;
    bool hup = false;
    // The byte sent above is still unread, yet the result is -1 and not 1: a hang-up outranks
    // waiting data.
    EXPECT_EQ(ovx_int_pipe_poll(f.reader, 100, &hup), -1);
    EXPECT_TRUE(hup);
}

TEST(FifoTransfer, ReceiveFromEmptyFifoReportsNegatedErrno) {
    FifoPair f;
    char buf[4];
    // The pair's writer is still open, which makes an empty fifo report EAGAIN; with no writer
    // left, read would see end of file and return 0.
    EXPECT_EQ(ovx_int_fifo_receive(f.reader, buf, sizeof buf), -EAGAIN);
    EXPECT_EQ(ovx_int_fifo_receive(-1, buf, sizeof buf), -EBADF);
}

TEST(FifoTransfer, SendRejectsDescriptorsNotAboveZero) {
    // The system accepts 0 as a descriptor, but this helper refuses it just as it does -1.
    EXPECT_EQ(ovx_int_fifo_send(0, "x", 1), -1);
    EXPECT_EQ(ovx_int_fifo_send(-1, "x", 1), -1);
}

// Without care the write to a fifo whose reader has gone raises SIGPIPE and ends the process.
TEST(FifoTransfer, SendAfterReaderLeftFailsWithEpipeAndRaisesNoSignal) {
    FifoPair f;
    ASSERT_GT(f.writer, 0);
    close(f.reader);
    f.reader = -1;
    EXPECT_EQ(ovx_int_fifo_send(f.writer, "x", 1), -EPIPE);
    sigset_t pending;
    // Had SIGPIPE been delivered with its default action, the process would have ended already.
    // This looks for the other case, a signal that was blocked during the write and left pending.
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(FifoExclusive, SecondProcessCannotTakeAHeldFifo) {
    TempDir dir;
    std::string p = dir.path("ex");
    semaphore_p lock = nullptr;
    int fd = ovx_int_open_fifo_exclusive(p.c_str(), &lock);
    ASSERT_GT(fd, 0);
    ASSERT_NE(lock, nullptr);
    struct stat st {};
    // The lock lives in its own file beside the fifo, here ex.lock, with the same private mode as
    // the fifo.
    ASSERT_EQ(stat((p + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    PeerProcess other([&] {
        semaphore_p l = nullptr;
        int r = ovx_int_open_fifo_exclusive(p.c_str(), &l);
        // The child reports 0 when it was refused properly: no descriptor, and no semaphore handed
        // out either.
        return r == -1 && l == nullptr ? 0 : 1;
    });
    EXPECT_EQ(other.result(), 0);
    other.release();

    // Both the descriptor and the lock are given up before the next child tries the same path,
    // which must now succeed.
    close(fd);
    ovx_int_closeSemaphore(lock);
    PeerProcess after([&] {
        semaphore_p l = nullptr;
        int r = ovx_int_open_fifo_exclusive(p.c_str(), &l);
        return r > 0 && l != nullptr ? 0 : 1;
    });
    EXPECT_EQ(after.result(), 0);
}

TEST(FifoUnique, SkipsNumbersHeldByOtherProcesses) {
    TempDir dir;
    std::string tmpl = dir.path("uniq%d");
    // The descriptor and the lock are left open on purpose: the child has to go on holding its
    // number after it reports it.
    auto take = [&] {
        char* name = nullptr;
        int num = -1;
        semaphore_p l = nullptr;
        int fd = ovx_int_open_unique_fifo(&name, &num, tmpl.c_str(), 5, &l);
        free(name);
        return fd > 0 ? num : -1;
    };
    // Each constructor waits for its child's report, so the order is fixed: first holds uniq0
    // before second starts, second skips to uniq1, and the test's own call below gets uniq2.
    PeerProcess first(take);
    PeerProcess second(take);
    EXPECT_EQ(first.result(), 0);
    EXPECT_EQ(second.result(), 1);

    char* name = nullptr;
    int num = -1;
    semaphore_p lock = nullptr;
    int fd = ovx_int_open_unique_fifo(&name, &num, tmpl.c_str(), 5, &lock);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(num, 2);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), dir.path("uniq2"));
    // The name comes from the C heap and belongs to the caller.
    free(name);
    close(fd);
    ovx_int_closeSemaphore(lock);
}

TEST(FifoUnique, NoneFreeOrNoRangeGivesNullName) {
    TempDir dir;
    std::string tmpl = dir.path("n%d");
    // A non-null start value, never dereferenced, so that the null check proves the call cleared
    // it.
    char* name = reinterpret_cast<char*>(1);
    int num = -1;
    semaphore_p lock = nullptr;
    // With a limit of 0 no number is tried, and num comes back as 0.
    EXPECT_EQ(ovx_int_open_unique_fifo(&name, &num, tmpl.c_str(), 0, &lock), -1);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(num, 0);

    PeerProcess holder([&] {
        semaphore_p l = nullptr;
        return ovx_int_open_fifo_exclusive(dir.path("n0").c_str(), &l) > 0 ? 0 : 1;
    });
    ASSERT_EQ(holder.result(), 0);
    // A limit of 1 allows only n0, which the child holds through the plain exclusive open. On
    // failure num ends at the limit, here 1.
    EXPECT_EQ(ovx_int_open_unique_fifo(&name, &num, tmpl.c_str(), 1, &lock), -1);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(num, 1);
}

} // namespace
