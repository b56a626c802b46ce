// The server's side of the shared file on its own: it never creates the file, it removes the
// name once it has taken over, and it never touches the record without the file's lock.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ovix/comm.h"
#include "common/ipc/ipc_utils.h"
#include "server/shared_record.h"

namespace {

std::set<int> open_descriptors() {
    std::set<int> fds;
    DIR* d = opendir("/proc/self/fd");
    if (d != nullptr) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(d))
                fds.insert(std::atoi(e->d_name));
        closedir(d);
    }
    return fds;
}

class SharedRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ovx_int_mmap_file_exclusive(sizeof(ovx_shared_file), &client_));
        path_ = client_.fname;
    }
    void TearDown() override { ovx_int_unmap_file(&client_); }
    ovx_comm& client_view() { return static_cast<ovx_shared_file*>(client_.data)->comm; }

    mmap_s client_{};
    std::string path_;
};

TEST_F(SharedRecordTest, TakingOverRemovesTheNameAndKeepsOneRecordForBoth) {
    ovx_server::SharedRecord record;
    ASSERT_TRUE(record.open(path_));
    EXPECT_NE(access(path_.c_str(), F_OK), 0);
    EXPECT_TRUE(record.access([](ovx_comm& c) { c.pose.counter = 42; }));
    EXPECT_EQ(client_view().pose.counter, 42u);
    record.report_reason("seen by the client");
    EXPECT_STREQ(static_cast<ovx_shared_file*>(client_.data)->report.reason, "seen by the client");
}

TEST_F(SharedRecordTest, AMissingFileIsNotCreated) {
    ASSERT_EQ(unlink(path_.c_str()), 0);
    ovx_server::SharedRecord record;
    EXPECT_FALSE(record.open(path_));
    EXPECT_NE(access(path_.c_str(), F_OK), 0);
    EXPECT_FALSE(record.access([](ovx_comm&) { ADD_FAILURE() << "no record to run on"; }));
}

// When lockf fails (here: the lock's descriptor swapped for a read-only one, which lockf refuses)
// the record must stay untouched, since the client may be copying it at that very moment.
TEST_F(SharedRecordTest, NothingIsWrittenWhenTheLockCannotBeTaken) {
    ovx_server::SharedRecord record;
    const std::set<int> before = open_descriptors();
    ASSERT_TRUE(record.open(path_));
    std::set<int> added = open_descriptors();
    for (int fd : before)
        added.erase(fd);
    ASSERT_EQ(added.size(), 1u) << "the record's own descriptor";
    const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    ASSERT_EQ(dup2(read_only, *added.begin()), *added.begin());
    close(read_only);
    client_view().pose.counter = 7;
    bool ran = false;
    EXPECT_FALSE(record.access([&ran](ovx_comm& c) {
        ran = true;
        c.pose.counter = 99;
    }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(client_view().pose.counter, 7u);
}

} // namespace
