// Runs the C application against the real server, core and scripted test camera: the full
// client life cycle, dying processes on either side, and the record's byte layout as another
// program sees it.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/client/app_scene.h"
#include "testing/support/build_tree.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"

namespace {

using ovx_test::build_dir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The C application as a child process with its standard input and output connected to us.
struct App {
    // Above 0 only while there is a child still to be collected; wait_exit puts it back to -1 once
    // it has the exit status.
    pid_t pid = -1;
    int to_app = -1;
    FILE* from_app = nullptr;

    explicit App(const char* mode, std::vector<std::string> extra = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::string app = build_dir() + "/bin/ovx_app_test";
            std::vector<char*> argv{app.data(), const_cast<char*>(mode)};
            for (std::string& a : extra)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(app.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_app = in[1];
        from_app = fdopen(out[0], "r");
    }
    ~App() {
        if (to_app >= 0)
            close(to_app);
        if (from_app != nullptr)
            fclose(from_app);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Exit status, or -1 when it did not end within the limit (it is then killed).
    int wait_exit(std::chrono::seconds limit) {
        auto end = Clock::now() + ovx_test::deadline(limit);
        int status = 0;
        while (Clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
};

class Application : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Orphaned servers become our children, so their end can be seen and collected here.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    // Must come before the App is made, since the child gets these variables through fork. At 5000
    // microseconds a frame, 200 moving frames last one second and 3000 resting frames fifteen.
    void prepare(unsigned moving, unsigned resting) {
        ASSERT_FALSE(build_dir().empty());
        std::string script = ovx_test::write_app_scene(home_, build_dir(), moving, resting, 5000);
        setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
        setenv("OVIX_LIB_DIR", (build_dir() + "/lib/testdriver/").c_str(), 1);
        unsetenv("OVIX_SERVER_PATH"); // the application finds the server through PREFIX
    }
    // "<server pid> <shared file>" from an application in hold mode.
    static bool read_server(App& app, pid_t* server, std::string* file) {
        char line[4200];
        if (app.from_app == nullptr || fgets(line, sizeof line, app.from_app) == nullptr)
            return false;
        // One byte more than the 4096 characters that the %4096s below may store, for the
        // terminating zero.
        char path[4097];
        int pid = 0;
        if (std::sscanf(line, "%d %4096s", &pid, path) != 2)
            return false;
        *server = pid;
        *file = path;
        return true;
    }

    ovx_test::TempHome home_;
};

TEST_F(Application, RunsPausesResumesRecentresAndShutsDown) {
    prepare(200, 3000);
    App app("full");
    EXPECT_EQ(app.wait_exit(60s), 0) << "see the application's messages above";
}

// A face tracker that is unsure for a while: the application reads the pose holding at the
// last trusted one (ovx_is_holding 1, the state still RUNNING), then following the head again.
TEST_F(Application, ReadsThePoseHoldingWhileTheFaceTrackerIsUnsure) {
    ASSERT_FALSE(build_dir().empty());
    std::string script = ovx_test::write_face_scene(home_, build_dir(), ovx_test::face_hold_stretches(), 5000);
    setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    setenv("OVIX_LIB_DIR", (build_dir() + "/lib/testdriver/").c_str(), 1);
    unsetenv("OVIX_SERVER_PATH");
    App app("face_hold", {std::to_string(ovx_test::face_followed_yaw), std::to_string(ovx_test::face_unsure_yaw),
                          std::to_string(ovx_test::face_regained_yaw), std::to_string(ovx_test::face_unsure_percent)});
    EXPECT_EQ(app.wait_exit(60s), 0) << "see the application's messages above";
}

TEST_F(Application, SeesErrorWhenItsServerIsKilled) {
    prepare(0, 3000);
    App app("server_kill");
    EXPECT_EQ(app.wait_exit(30s), 0);
}

TEST_F(Application, KilledApplicationEndsItsServerWithinOneSecond) {
    prepare(0, 3000);
    App app("hold");
    pid_t server = 0;
    std::string file;
    ASSERT_TRUE(read_server(app, &server, &file));
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "the name goes once the server has taken over";
    kill(app.pid, SIGKILL);
    // Collects the killed application, so the time measured from here on is the server's alone.
    app.wait_exit(5s);
    auto killed = Clock::now();
    bool ended = false;
    int status = 0;
    // The loop waits longer than the one second allowed, so a slow server is reported with the
    // time it took rather than just as not ended.
    while (!ended && Clock::now() - killed < ovx_test::deadline(3s)) {
        // A server that has become our child stays a zombie until waitpid collects it, and kill
        // with signal 0 still succeeds on a zombie. The second test covers a server that was
        // collected by another process.
        ended = waitpid(server, &status, WNOHANG) == server || (kill(server, 0) != 0 && errno == ESRCH);
        if (!ended)
            std::this_thread::sleep_for(2ms);
    }
    auto took = Clock::now() - killed;
    ASSERT_TRUE(ended);
    EXPECT_LT(took, ovx_test::deadline(1s)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clean shutdown, not a crash";
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "nothing is left in /tmp";
}

// The descriptor through which a process holds the shared file, whose name is already gone:
// /proc/<pid>/fd/<n> opens the same file.
std::string held_file(pid_t pid, const std::string& file) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 256; ++fd) {
        char target[512] = {};
        const ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
        // For a removed file the link's target is the old path with " (deleted)" after it, so only
        // the beginning is compared. readlink adds no terminating zero, hence the length n.
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(file, 0) == 0)
            return dir + std::to_string(fd);
    }
    return {};
}

// The record as any other program maps it: fields at their published byte offsets.
class RecordBytes {
  public:
    explicit RecordBytes(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR);
        if (fd_ >= 0)
            data_ = static_cast<uint8_t*>(mmap(nullptr, 108, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
    }
    ~RecordBytes() {
        if (data_ != nullptr && data_ != MAP_FAILED)
            munmap(data_, 108);
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return data_ != nullptr && data_ != MAP_FAILED; }
    // Copies the bytes out under the lock, so a value of several bytes is not read while a process
    // that takes the same lock is changing it.
    template <typename T> T get(size_t offset) {
        T v;
        locked([&] { std::memcpy(&v, data_ + offset, sizeof v); });
        return v;
    }
    void put(size_t offset, uint8_t v) {
        locked([&] { data_[offset] = v; });
    }
    template <typename T> bool eventually(size_t offset, T wanted) {
        // The lock is free between the reads; holding it throughout would keep out the very change
        // that is waited for.
        for (auto end = Clock::now() + ovx_test::deadline(2s); Clock::now() < end; std::this_thread::sleep_for(2ms))
            if (get<T>(offset) == wanted)
                return true;
        return false;
    }

  private:
    template <typename F> void locked(F&& f) {
        // lockf counts from the current file position, and length 0 means up to the end of the
        // file however long it gets. From position 0 that is the whole record. The lock is
        // advisory and works only among processes that take it.
        lseek(fd_, 0, SEEK_SET);
        lockf(fd_, F_LOCK, 0);
        f();
        lockf(fd_, F_ULOCK, 0);
    }
    int fd_ = -1;
    uint8_t* data_ = nullptr;
};

TEST_F(Application, RecordFieldsSitAtTheirByteOffsets) {
    constexpr size_t cmd = 0, recenter = 1, state = 2, pose = 4, dead_man = 104, preparing = 105;
    constexpr size_t counter = pose + 24, res_x = pose + 32, res_y = pose + 36, points_s = pose + 88;
    prepare(0, 3000);
    App app("hold");
    pid_t server = 0;
    std::string file;
    ASSERT_TRUE(read_server(app, &server, &file));
    const std::string held = held_file(server, file);
    ASSERT_FALSE(held.empty()) << "the server holds " << file;
    RecordBytes rec(held);
    ASSERT_TRUE(rec.ok());

    EXPECT_EQ(rec.get<uint8_t>(state), 1) << "RUNNING";
    EXPECT_EQ(rec.get<uint8_t>(preparing), 0);
    EXPECT_EQ(rec.get<uint8_t>(dead_man), 0);
    EXPECT_EQ(rec.get<uint8_t>(cmd), 0) << "RUN_CMD";
    uint32_t first = rec.get<uint32_t>(counter);
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(rec.get<uint32_t>(counter), first);
    EXPECT_EQ(rec.get<uint32_t>(res_x), 640u);
    EXPECT_EQ(rec.get<uint32_t>(res_y), 480u);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(rec.get<float>(points_s + 4 * i), 0.0f) << "score of blob " << i;

    rec.put(cmd, 1); // PAUSE_CMD
    EXPECT_TRUE(rec.eventually<uint8_t>(state, 2)) << "PAUSED";
    rec.put(cmd, 0);
    EXPECT_TRUE(rec.eventually<uint8_t>(state, 1)) << "RUNNING";
    constexpr size_t recentres = pose + 31;
    const uint8_t before = rec.get<uint8_t>(recentres);
    rec.put(recenter, 1);
    EXPECT_TRUE(rec.eventually<uint8_t>(recenter, 0)) << "the server clears a recentre it acted on";
    EXPECT_TRUE(rec.eventually<uint8_t>(recentres, uint8_t(before + 1)))
        << "and counts it in the pose, where clients (the Wine bridge) see a recentre from anywhere";

    ASSERT_EQ(write(app.to_app, "\n", 1), 1);
    EXPECT_EQ(app.wait_exit(10s), 0);
}

} // namespace

namespace {

// What the application reads when it may open only a few files: tracking runs, or the reason
// says that descriptors are short and what to do, never a wrong reason or none.
struct DescriptorLimit {
    int soft, hard;
    bool runs;
};

class FewDescriptors : public Application, public ::testing::WithParamInterface<DescriptorLimit> {};

TEST_P(FewDescriptors, TrackingRunsOrTheReasonSaysDescriptorsAreShort) {
    const DescriptorLimit lim = GetParam();
    prepare(0, 3000);
    if (HasFatalFailure())
        return;
    App app("few_fds", {std::to_string(lim.soft), std::to_string(lim.hard)});
    char line[512] = "";
    ASSERT_NE(app.from_app, nullptr);
    ASSERT_NE(fgets(line, sizeof line, app.from_app), nullptr) << "the application printed nothing";
    EXPECT_EQ(app.wait_exit(20s), 0);
    const std::string said = line;
    std::printf("[ measured ] limit %d/%d: %s", lim.soft, lim.hard, line);
    if (lim.runs) {
        EXPECT_EQ(said.rfind("init 0 state 1 ", 0), 0u) << said;
        return;
    }
    EXPECT_NE(said.find("file descriptor"), std::string::npos) << said;
    EXPECT_NE(said.find("ulimit -n"), std::string::npos) << "what to do: " << said;
}

// Below about 8 the application itself cannot start the server; above, the server says it.
// A low soft limit alone is raised by the server.
INSTANTIATE_TEST_SUITE_P(Limits, FewDescriptors,
                         ::testing::Values(DescriptorLimit{3, 3, false}, DescriptorLimit{5, 5, false},
                                           DescriptorLimit{6, 6, false}, DescriptorLimit{7, 7, false},
                                           DescriptorLimit{8, 8, false}, DescriptorLimit{15, 15, false},
                                           DescriptorLimit{16, 16, true}, DescriptorLimit{10, 4096, true}));

} // namespace
