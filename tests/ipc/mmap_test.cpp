/*
 * Checks the file-backed shared memory helpers: mapping by name with creation and resizing,
 * mapping a fresh unique file in /tmp, and mapping only what already exists. A mapping is
 * described by an mmap_s record, which starts zeroed, is filled by a successful map call and is
 * emptied by unmapping, which also removes the file's name. The tests therefore look at the record
 * and at the file system side by side. Data sharing is tried with a child that maps the same file
 * by name.
 */
#include <cstring>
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

// Uses lstat, so a link counts as existing even when its target is gone.
bool exists(const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0;
}

// Gives -1 when there is no file, which no real size can equal.
off_t file_size(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

struct ExistingFileCase {
    const char* name;
    std::string contents; // empty: no file before the call
    size_t size;
    // Compared over its full length from the start of the mapping; bytes past it are not looked
    // at.
    std::string expected_start;
};

class MmapExistingFile : public ::testing::TestWithParam<ExistingFileCase> {};

TEST_P(MmapExistingFile, SizesTheFileAndKeepsContentsOfTheRightLength) {
    const auto& c = GetParam();
    TempDir dir;
    std::string p = dir.path("m");
    if (!c.contents.empty())
        ovx_test::write_file(p, c.contents);
    mmap_s m{};
    ASSERT_TRUE(ovx_int_mmap_file(p.c_str(), c.size, &m));
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(m.size, c.size);
    EXPECT_STREQ(m.fname, p.c_str());
    // A successful mapping brings its own semaphore in sem, while lock_sem stays null.
    EXPECT_NE(m.sem, nullptr);
    EXPECT_EQ(m.lock_sem, nullptr);
    EXPECT_EQ(file_size(p), static_cast<off_t>(c.size));
    // Built with an explicit length because the expected bytes can be zeros; a C string comparison
    // would stop at the first one.
    EXPECT_EQ(std::string(static_cast<char*>(m.data), c.expected_start.size()), c.expected_start);
    EXPECT_TRUE(ovx_int_unmap_file(&m));
    // Unmapping resets the record, so pointers taken from it, fname included, must not be used
    // afterwards.
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.fname, nullptr);
    EXPECT_FALSE(exists(p)) << "unmapping removes the file's name";
}

// With a size of 8, a 12-byte file keeps its first 8 bytes and a 4-byte file keeps its 4, followed
// by 4 zeros. Strings with embedded zeros are given a length, or they would end early.
INSTANTIATE_TEST_SUITE_P(
    Files, MmapExistingFile,
    ::testing::Values(ExistingFileCase{"NewFileIsZeroed", "", 8, std::string(8, '\0')},
                      ExistingFileCase{"SameLengthKeepsContents", "12345678", 8, "12345678"},
                      ExistingFileCase{"LongerFileIsCut", "123456789abc", 8, "12345678"},
                      ExistingFileCase{"ShorterFileIsExtendedWithZeros", "1234", 8, std::string("1234\0\0\0\0", 8)}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Mmap, RefusesASymbolicLinkAtTheLastComponent) {
    TempDir dir;
    ovx_test::write_file(dir.path("target"), "keep");
    ASSERT_EQ(symlink(dir.path("target").c_str(), dir.path("link").c_str()), 0);
    mmap_s m{};
    EXPECT_FALSE(ovx_int_mmap_file(dir.path("link").c_str(), 16, &m));
    EXPECT_EQ(m.data, nullptr);
    // Had the link been followed, the 4-byte target would have been stretched to 16 bytes and
    // would no longer read as just these four letters.
    EXPECT_EQ(ovx_test::read_file(dir.path("target")), "keep");
}

TEST(Mmap, FailureLeavesNoMapping) {
    mmap_s m{};
    // The parent directory is missing, so the file cannot be created and the failure comes before
    // anything is mapped.
    EXPECT_FALSE(ovx_int_mmap_file("/nonexistent-dir/x", 16, &m));
    EXPECT_EQ(m.data, nullptr);
    EXPECT_FALSE(ovx_int_mmap_file(nullptr, 16, &m));
}

TEST(Mmap, UnmapOfAnEmptyRecordSucceeds) {
    mmap_s m{};
    EXPECT_TRUE(ovx_int_unmap_file(&m));
}

TEST(MmapExclusive, CreatesAPrivateUniqueFileInTmp) {
    mmap_s a{}, b{};
    ASSERT_TRUE(ovx_int_mmap_file_exclusive(108, &a));
    ASSERT_TRUE(ovx_int_mmap_file_exclusive(108, &b));
    // Copied because the record's fname is null after unmapping, and the name is needed once more
    // at the end.
    std::string name = a.fname;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The length check then leaves room for exactly six generated characters.
    EXPECT_EQ(name.rfind("/tmp/ovx_mmap", 0), 0u);
    EXPECT_EQ(name.size(), std::string("/tmp/ovx_mmapXXXXXX").size());
    EXPECT_STRNE(a.fname, b.fname);
    struct stat st {};
    ASSERT_EQ(stat(a.fname, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 108);
    EXPECT_TRUE(ovx_int_unmap_file(&a));
    EXPECT_TRUE(ovx_int_unmap_file(&b));
    EXPECT_FALSE(exists(name));
}

TEST(MmapShared, TwoProcessesSeeOneRecord) {
    mmap_s m{};
    ASSERT_TRUE(ovx_int_mmap_file_exclusive(64, &m));
    std::string p = m.fname;
    // The child inherits the parent's mapping through fork, so it maps the file again by name and
    // writes through that one. The size is the same 64, so the file is not resized under the
    // parent.
    PeerProcess writer([&] {
        mmap_s other{};
        if (!ovx_int_mmap_file(p.c_str(), 64, &other))
            return 1;
        std::memcpy(other.data, "hello", 6);
        return 0;
    });
    ASSERT_EQ(writer.result(), 0);
    EXPECT_STREQ(static_cast<char*>(m.data), "hello");
    // The child ends without unmapping, which leaves removal of the file's name to the parent.
    writer.release();
    ovx_int_unmap_file(&m);
}

// A process that unmaps late must not remove a file that has meanwhile replaced its own under
// the same name.
TEST(MmapShared, UnmapLeavesAReplacementFileAlone) {
    TempDir dir;
    std::string p = dir.path("shared");
    mmap_s m{};
    ASSERT_TRUE(ovx_int_mmap_file(p.c_str(), 16, &m));
    // The mapping survives losing its name; from here on the same path leads to a different file.
    ASSERT_EQ(unlink(p.c_str()), 0);
    ovx_test::write_file(p, "someone else's");
    // Leaving the other file in place still counts as success.
    EXPECT_TRUE(ovx_int_unmap_file(&m));
    EXPECT_EQ(ovx_test::read_file(p), "someone else's");
}

TEST(TmpFile, CreatesFromPatternAndRemovesOnClose) {
    // A writable array, since the call replaces the X characters in place and the caller needs the
    // resulting name to close the file.
    char pattern[] = "/tmp/ovix-tmpXXXXXX";
    int fd = ovx_int_open_tmp_file(pattern);
    ASSERT_GE(fd, 0);
    EXPECT_STRNE(pattern, "/tmp/ovix-tmpXXXXXX");
    EXPECT_TRUE(exists(pattern));
    ovx_int_close_tmp_file(pattern, fd);
    EXPECT_FALSE(exists(pattern));
    // Without the six trailing X characters there is nothing to replace, and the open fails.
    char bad[] = "/tmp/no-placeholder";
    EXPECT_EQ(ovx_int_open_tmp_file(bad), -1);
}

// The server maps the file its client made: a name that is gone (the client shut down meanwhile),
// a file too short or a link must fail, never be created, resized or followed.
TEST(MmapExistingOnly, NeverCreatesResizesOrFollows) {
    TempDir dir;
    mmap_s m{};
    EXPECT_FALSE(ovx_int_mmap_existing_file(dir.path("gone").c_str(), 16, &m));
    EXPECT_FALSE(exists(dir.path("gone"))) << "not created";
    EXPECT_EQ(m.data, nullptr);

    ovx_test::write_file(dir.path("short"), "1234");
    // The file has 4 bytes and 16 are asked for.
    EXPECT_FALSE(ovx_int_mmap_existing_file(dir.path("short").c_str(), 16, &m));
    EXPECT_EQ(file_size(dir.path("short")), 4) << "not resized";

    ovx_test::write_file(dir.path("target"), std::string(32, 'x'));
    ASSERT_EQ(symlink(dir.path("target").c_str(), dir.path("link").c_str()), 0);
    // The target has 32 bytes, enough for the 16 requested, so only the link itself can be the
    // reason for refusal.
    EXPECT_FALSE(ovx_int_mmap_existing_file(dir.path("link").c_str(), 16, &m));

    ASSERT_TRUE(ovx_int_mmap_existing_file(dir.path("target").c_str(), 16, &m));
    EXPECT_EQ(std::string(static_cast<char*>(m.data), 4), "xxxx");
    EXPECT_EQ(file_size(dir.path("target")), 32) << "a longer file keeps its length";
    EXPECT_TRUE(ovx_int_unmap_file(&m));
}

// The process's umask belongs to the application: mapping must neither change it nor let it
// widen or narrow the shared file's mode.
TEST(MmapExclusive, LeavesTheUmaskAloneAndTheFilePrivate) {
    // With an empty umask nothing is filtered out, so the mode checked below is exactly the one
    // the helper asked for.
    const mode_t before = umask(0);
    mmap_s m{};
    ASSERT_TRUE(ovx_int_mmap_file_exclusive(108, &m));
    // Restores the application's umask and in the same call returns the current one, which must
    // still be the 0 set above.
    EXPECT_EQ(umask(before), 0u);
    struct stat st {};
    ASSERT_EQ(stat(m.fname, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ovx_int_unmap_file(&m);
}

} // namespace
