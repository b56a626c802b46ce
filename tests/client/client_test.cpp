// The client library against a stand-in server: start-up arguments, commands, the states it
// reports when the server misbehaves or dies, calls that never wait on a stopped server, and a
// shutdown that never hangs.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/ovlib.h"
#include "ovix/comm.h"
#include "tests/client/client_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace ovx_client_test;

// No session may exist when this runs; the fixture's TearDown shuts down after each test, so an
// earlier test in the same process leaves none behind.
TEST_F(ClientLibrary, BeforeInitEverythingAnswersNotInitialised) {
    // The outputs hold recognisable values beforehand, so a refused call that still wrote to the
    // ones checked below would show.
    float v[6] = {1, 2, 3, 4, 5, 6};
    uint32_t counter = 77;
    EXPECT_EQ(ovx_get_pose(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &counter), -1);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(counter, 77u);
    pose_t pose{};
    pose.counter = 9;
    EXPECT_EQ(ovx_get_pose_full(&pose), -1);
    EXPECT_EQ(pose.counter, 9u);
    EXPECT_EQ(ovx_get_tracking_state(), STOPPED);
    EXPECT_EQ(ovx_is_holding(), -1);
    EXPECT_EQ(ovx_suspend(), -1);
    EXPECT_EQ(ovx_wakeup(), -1);
    EXPECT_EQ(ovx_shutdown(), -1);
    // No result is checked here; the call only has to return when there is no session.
    ovx_recenter();
}

// One row of the profile test: the name handed to ovx_init, which may be null, and the name the
// server must receive for it.
struct ProfileCase {
    const char* name;
    const char* given;
    const char* reaches_server;
};

// ClientLibrary already brings the gtest base, so only WithParamInterface is added for GetParam().
// SetUp and TearDown run around each case.
class ClientProfile : public ClientLibrary, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ClientProfile, ServerGetsProfileSharedFileAndClientPid) {
    ASSERT_EQ(ovx_init(GetParam().given), 0);
    // The server writes its lines in its own time after ovx_init returns. started() needs four of
    // them, which makes the indexes 1 to 3 below valid.
    ASSERT_TRUE(eventually([&] { return started(); }));
    auto a = args();
    EXPECT_EQ(a[1], GetParam().reaches_server);
    // rfind with position 0 can match only at the start, so the result 0 means the path begins
    // with this prefix; the rest of the name is left open.
    EXPECT_EQ(a[2].rfind("/tmp/ovx_mmap", 0), 0u);
    EXPECT_EQ(a[3], std::to_string(getpid()));
}

// The profile ends at the first line feed or carriage return: "Car\r\nx" arrives as "Car". args()
// splits the file at line feeds, so an uncut one would also push the shared file and client pid to
// later indexes. The lambda turns each row's name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Names, ClientProfile,
                         ::testing::Values(ProfileCase{"Null", nullptr, "Default"},
                                           ProfileCase{"Plain", "Flight", "Flight"},
                                           ProfileCase{"CutAtLineFeed", "Flight\nrest", "Flight"},
                                           ProfileCase{"CutAtCarriageReturn", "Car\r\nx", "Car"}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(ClientLibrary, RunsPausesResumesAndShutsDownCleanly) {
    ASSERT_EQ(ovx_init("Default"), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    float h, p, r, x, y, z;
    uint32_t c1 = 0, c2 = 0;
    ASSERT_EQ(ovx_get_pose(&h, &p, &r, &x, &y, &z, &c1), 0);
    // A strictly larger counter proves that poses keep coming, not just that one was published. h
    // and c2 come from the same successful call, so they can be compared below.
    ASSERT_TRUE(eventually([&] { return ovx_get_pose(&h, &p, &r, &x, &y, &z, &c2) == 0 && c2 > c1; }));
    EXPECT_EQ(h, static_cast<float>(c2)) << "heading comes from the pose's yaw";

    ASSERT_EQ(ovx_suspend(), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == PAUSED; }));
    pose_t a{}, b{};
    ASSERT_EQ(ovx_get_pose_full(&a), 0);
    // Time for a server that was still publishing to raise the counter between the two reads.
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(ovx_get_pose_full(&b), 0);
    EXPECT_EQ(a.counter, b.counter) << "no new poses while paused";
    ASSERT_EQ(ovx_wakeup(), 0);
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));

    std::string file = shared_file();
    pid_t server = server_pid();
    // Confirms that the pid is live now, so that its absence after the shutdown means something.
    // An ended child that nobody has waited for still answers kill(pid, 0), so the later check
    // also proves it was collected.
    ASSERT_TRUE(process_exists(server));
    auto start = Clock::now();
    EXPECT_EQ(ovx_shutdown(), 0);
    EXPECT_LT(Clock::now() - start, ovx_test::deadline(1500ms));
    EXPECT_FALSE(process_exists(server)) << "server ended and was collected";
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "shared file removed";
    EXPECT_EQ(ovx_get_tracking_state(), STOPPED);
    // The first shutdown ended the session, so a second one is refused as it is before any init.
    EXPECT_EQ(ovx_shutdown(), -1);
}

TEST_F(ClientLibrary, SecondInitStartsNoSecondServer) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([&] { return started(); }));
    ASSERT_EQ(ovx_init(nullptr), 0);
    // A server that must not appear cannot be polled for, so the test allows a wrongly started one
    // time to write its lines. Each start adds four, so a second would make eight.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(args().size(), 4u);
}

TEST_F(ClientLibrary, InitAfterShutdownStartsAfresh) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([&] { return started(); }));
    std::string first = shared_file();
    ASSERT_EQ(ovx_shutdown(), 0);
    ASSERT_EQ(ovx_init(nullptr), 0);
    // The second start's lines follow the first's: indexes 4 to 7, with the shared file at 4 + 2 =
    // 6. shared_file() reads index 2, the first start, and cannot be used for the new path.
    ASSERT_TRUE(eventually([&] { return args().size() == 8u; }));
    EXPECT_NE(args()[6], first);
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
}

struct FailureCase {
    const char* name;
    const char* mode;        // stand-in behaviour
    const char* server_path; // null: the stand-in
};

class ClientFailure : public ClientLibrary, public ::testing::WithParamInterface<FailureCase> {};

// A server that is gone, never started or publishes garbage must read as ERROR, not as STOPPED
// forever, and the pose calls must refuse.
TEST_P(ClientFailure, ReportsErrorAndRefusesPoses) {
    // Replaces the "normal" mode from SetUp and has to come before ovx_init, which starts the
    // server.
    setenv("OVIX_STANDIN_MODE", GetParam().mode, 1);
    if (GetParam().server_path != nullptr)
        setenv("OVIX_SERVER_PATH", GetParam().server_path, 1);
    // The program can be started, so init succeeds even if the server ends at once; the failure
    // shows only later, in the tracking state.
    ASSERT_EQ(ovx_init(nullptr), 0);
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == ERROR; }));
    pose_t pose{};
    pose.counter = 1234;
    EXPECT_EQ(ovx_get_pose_full(&pose), -1);
    EXPECT_EQ(pose.counter, 1234u);
    EXPECT_EQ(ovx_is_holding(), -1);
    // A failed session is still a session: it stays until shut down, so this returns 0 and not -1.
    EXPECT_EQ(ovx_shutdown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientFailure,
                         ::testing::Values(FailureCase{"ServerExitsAtOnce", "exit", nullptr},
                                           FailureCase{"StateOutOfRange", "bad_state", nullptr}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(ClientLibrary, KilledServerReadsAsError) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    ASSERT_EQ(kill(server_pid(), SIGKILL), 0);
    // The limit is tighter than the default of ten seconds: a death has to be noticed soon, not
    // just eventually.
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == ERROR; }, 1000ms));
    EXPECT_EQ(ovx_is_holding(), -1) << "a dead server's held byte says nothing";
    std::string file = shared_file();
    EXPECT_EQ(ovx_shutdown(), 0);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

TEST_F(ClientLibrary, ShutdownOfAServerThatIgnoresStopIsBounded) {
    setenv("OVIX_STANDIN_MODE", "stubborn", 1);
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    pid_t server = server_pid();
    auto start = Clock::now();
    EXPECT_EQ(ovx_shutdown(), 0);
    // Wider than the bound for a server that obeys, since this one does not end when asked; it
    // must still be gone and collected when the call returns.
    EXPECT_LT(Clock::now() - start, ovx_test::deadline(4s));
    EXPECT_FALSE(process_exists(server));
}

// The stand-in stops itself while it holds the record's lock, as a server halted in a debugger
// would: the game's calls must come back within a frame with the documented answers, and the
// commands issued meanwhile must reach the server once it goes on.
TEST_F(ClientLibrary, CallsDoNotWaitForAServerStoppedWhileHoldingTheLock) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    pose_t before{};
    // Waits for a non-zero raw_yaw so that its return to 0 at the end proves the recentre. This is
    // also the last pose read before the stop: another one between here and the loop could give
    // the library a newer copy, and the counter comparisons with before would fail.
    ASSERT_TRUE(eventually([&] { return ovx_get_pose_full(&before) == 0 && before.raw_yaw == 5.0f; }));
    pid_t server = server_pid();
    std::string file = shared_file();
    ASSERT_EQ(kill(server, SIGUSR1), 0);
    // kill() returns before the signal has taken effect, so the test waits until the process is
    // really stopped, with the lock in its hands.
    ASSERT_TRUE(eventually([&] { return process_stopped(server); }));
    const std::string head_when_stopped = record_head(file);
    // Byte 0 is the command and byte 1 the recentre request. Checking both also rules out the \xff
    // filler that record_head returns when it cannot read the file, which would make the later
    // comparison meaningless.
    ASSERT_EQ(head_when_stopped[0], static_cast<char>(RUN_CMD));
    ASSERT_EQ(head_when_stopped[1], 0);

    // The slowest of 20 rounds is kept for each kind of call, so one long wait is not averaged
    // away.
    Clock::duration worst_pose{}, worst_full{}, worst_state{}, worst_cmd{};
    for (int round = 0; round < 20; ++round) {
        float v[6] = {-1, -2, -3, -4, -5, -6};
        uint32_t counter = 4242;
        int rc = 0;
        // The answers come from the last copy taken before the server stopped: the same pose,
        // the counter unchanged, so the game sees no new pose rather than a lost tracker.
        worst_pose = std::max(worst_pose, time_call([&] { rc = ovx_get_pose(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &counter); }));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(v[0], before.yaw);
        EXPECT_EQ(v[5], before.tz);
        EXPECT_EQ(counter, before.counter) << "no pose newer than the one read before the stop";

        pose_t pose{};
        pose.counter = 99;
        worst_full = std::max(worst_full, time_call([&] { rc = ovx_get_pose_full(&pose); }));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(pose.counter, counter) << "both calls answer from the same copy";
        EXPECT_EQ(pose.raw_yaw, 5.0f);

        ovx_state_type state = ERROR;
        worst_state = std::max(worst_state, time_call([&] { state = ovx_get_tracking_state(); }));
        EXPECT_EQ(state, RUNNING) << "the state of the last copy stands while the record is held";

        // The order matters: only the last command is kept, so the pause seen after SIGCONT shows
        // that the suspend replaced the wakeup. Both return 0 although neither can be written yet.
        worst_cmd = std::max(worst_cmd, time_call([&] { rc = ovx_wakeup(); }));
        EXPECT_EQ(rc, 0);
        worst_cmd = std::max(worst_cmd, time_call([&] { rc = ovx_suspend(); }));
        EXPECT_EQ(rc, 0);
        worst_cmd = std::max(worst_cmd, time_call([] { ovx_recenter(); }));
    }
    std::printf("longest call while the record was held: get_pose %.3f ms, get_pose_full %.3f ms, "
                "get_tracking_state %.3f ms, command %.3f ms\n",
                as_ms(worst_pose), as_ms(worst_full), as_ms(worst_state), as_ms(worst_cmd));
    EXPECT_LT(worst_pose, ovx_test::deadline(100ms));
    EXPECT_LT(worst_full, ovx_test::deadline(100ms));
    EXPECT_LT(worst_state, ovx_test::deadline(100ms));
    EXPECT_LT(worst_cmd, ovx_test::deadline(100ms));
    // Still stopped after the last round, so the answers above were all given while the server
    // could not run.
    EXPECT_TRUE(process_stopped(server));
    EXPECT_EQ(record_head(file), head_when_stopped) << "nothing was written without the lock";

    ASSERT_EQ(kill(server, SIGCONT), 0);
    // The last command (suspend) and the recentre request were kept and go in at the next
    // access: the stand-in pauses and clears raw_yaw on a recentre, and no longer sets it
    // while paused.
    EXPECT_TRUE(eventually([] { return ovx_get_tracking_state() == PAUSED; }));
    pose_t after{};
    ASSERT_EQ(ovx_get_pose_full(&after), 0);
    EXPECT_EQ(after.raw_yaw, 0.0f);
    EXPECT_EQ(record_head(file)[1], 0) << "the server took the recentre request";
}

TEST_F(ClientLibrary, ShutdownEndsAServerStoppedWhileHoldingTheLock) {
    ASSERT_EQ(ovx_init(nullptr), 0);
    ASSERT_TRUE(eventually([] { return ovx_get_tracking_state() == RUNNING; }));
    pid_t server = server_pid();
    std::string file = shared_file();
    ASSERT_EQ(kill(server, SIGUSR1), 0);
    ASSERT_TRUE(eventually([&] { return process_stopped(server); }));
    int rc = -1;
    // No SIGCONT is sent first: the server is still halted with the lock when the shutdown begins,
    // and the call has to end it all the same.
    auto took = time_call([&] { rc = ovx_shutdown(); });
    std::printf("shutdown with the record held: %.3f ms\n", as_ms(took));
    EXPECT_EQ(rc, 0);
    EXPECT_LT(took, ovx_test::deadline(2000ms));
    EXPECT_FALSE(process_exists(server)) << "server ended and was collected";
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "shared file removed";
    EXPECT_EQ(ovx_get_tracking_state(), STOPPED);
}

// The start is known to fail at once: init says so and leaves no record behind.
TEST_F(ClientLibrary, ServerProgramThatCannotBeRunFailsInit) {
    // Unlike a server that starts and then exits, a program that cannot be run makes init itself
    // fail, so no session remains and the shutdown below returns -1.
    setenv("OVIX_SERVER_PATH", "/nonexistent/ovx_server1", 1);
    EXPECT_EQ(ovx_init(nullptr), -1);
    EXPECT_EQ(ovx_get_tracking_state(), STOPPED);
    EXPECT_EQ(ovx_shutdown(), -1);
}

// A plain TEST, because it starts no session and only inspects the built library file with
// command-line tools.
TEST(ClientExports, OnlyTheClientApiIsExportedAndLibovxIsNotLinked) {
    const char* build = std::getenv("OVIX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    std::string lib = std::string(build) + "/lib/libovix.so.0";
    auto run = [](const std::string& cmd) {
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[512];
        // fgets returns at most 511 characters at a time, so longer lines arrive in pieces and are
        // joined in out.
        while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        if (p != nullptr)
            pclose(p);
        return out;
    };
    // Lists the dynamic symbols the library defines, leaving out those it imports. The sorted
    // output must equal the text below exactly, so a new export has to be added there in its
    // sorted place.
    std::string names = run("nm -D --defined-only " + lib + " | awk '{print $3}' | sort");
    EXPECT_EQ(names, "ovx_get_log_file\novx_get_pose\novx_get_pose_full\novx_get_reason\novx_get_tracking_state\n"
                     "ovx_init\novx_int_init_helper\novx_is_holding\novx_log_message\novx_recenter\novx_shutdown\n"
                     "ovx_suspend\n"
                     "ovx_wakeup\n");
    std::string needed = run("objdump -p " + lib + " | grep NEEDED");
    // The dot ends the library's name, so libovx.so with any version suffix matches, but a longer
    // name that merely begins with libovx does not. NEEDED entries name direct dependencies only.
    EXPECT_EQ(needed.find("libovx."), std::string::npos) << needed;
}

} // namespace
