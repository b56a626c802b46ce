// The PE test games in real Wine against a bridge record this test writes itself: what a
// TrackIR or FreeTrack title sees for each pose, the frame counter's wrap, the game's report
// back, recentre requests, and the faults a record can have. Skips, saying why, without Wine.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "outputs/wine/record/record_file.h"
#include "tests/wine/wine_env.h"
#include "bridge/prefix.h"
#include "testing/support/build_tree.h"
#include "testing/support/processes.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "outputs/wine/record/record_reader.h"

namespace {

using namespace std::chrono_literals;
using ovx_wine_test::Process;

// A file as only its user may read it, as the bridge makes its record: what the DLL rejects in
// it is then its content, not who may read it.
void write_private(const std::string& path, const std::string& text) {
    ovx_test::write_file(path, text);
    chmod(path.c_str(), 0600);
}

// Gives each test a temporary home, its own prefix already set up by the real ovix command, and a
// bridge record. The test plays the bridge: it opens record_, publishes poses, and reads back what
// the game wrote. Waits during which the record must stay live need heartbeat() as their tick,
// since nothing else here refreshes it between two calls of publish.
class WineGame : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is then not run. Absent pieces skip the
        // test, while a copy or setup that fails with them present is an error.
        if (std::string why = ovx_wine_test::missing_pieces(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(prefix_.ok());
        // The space in the name makes the path depend on correct quoting all the way through setup
        // and into the prefix.
        record_path_ = home_.path() + "/bridge record";
        std::string out;
        ASSERT_TRUE(prefix_.set_up(record_path_, &out)) << out;
    }
    // Starts a test game of the prefix's own Wine.
    std::unique_ptr<Process> start(const std::string& exe, const std::vector<std::string>& args,
                                   const std::string& record = "") {
        keep_wineserver();
        std::vector<std::string> argv = {ovx_wine_test::wine64(), ovx_wine_test::test_game(exe)};
        argv.insert(argv.end(), args.begin(), args.end());
        // An empty record means the fixture's own; a test passes another path to show the game a
        // different record.
        return std::make_unique<Process>(argv, ovx_wine_test::wine_env(prefix_, record.empty() ? record_path_ : record));
    }
    // One persistent wineserver for the games of a test: a server started by a game lingers a
    // few seconds after it and then exits, and a game started just as it goes loses its
    // connection ("wine client error ... Connection reset by peer") on a busy machine. The
    // prefix's `wineserver -k` ends it with the test.
    void keep_wineserver() {
        if (server_ || ovx_bridge::wineserver_running(prefix_.dir()))
            return;
        // -f keeps the server in the foreground, so it stays the very process that server_ holds,
        // and -p without a number keeps it running with no clients.
        server_ = std::make_unique<Process>(std::vector<std::string>{"/usr/lib/wine/wineserver", "-f", "-p"},
                                            ovx_wine_test::wine_env(prefix_, record_path_));
        ASSERT_TRUE(ovx_test::wait_until([&] { return ovx_bridge::wineserver_running(prefix_.dir()); },
                                         std::chrono::seconds(10)))
            << "the wineserver did not come up";
    }
    // Keeps the record's heartbeat fresh while the test waits.
    std::function<void()> heartbeat() {
        // wait_line calls this on the test's own thread, so record_ is used from one thread only.
        // With no open record it does nothing.
        return [this] {
            if (record_.is_open())
                record_.heartbeat(OVX_WINE_RUNNING);
        };
    }
    void open_record() {
        std::string error;
        ASSERT_TRUE(record_.open(record_path_, &error)) << error;
    }
    // Takes degrees and millimetres in ovix's axes. Each new pose needs a new counter, because the
    // tests recognise TrackIR frames and FreeTrackClient64.dll ids by it.
    void publish(uint32_t counter, float yaw, float pitch, float roll, float tx, float ty, float tz) {
        ovx_bridge::Pose p{};
        p.counter = counter;
        p.yaw = yaw;
        p.pitch = pitch;
        p.roll = roll;
        p.tx = tx;
        p.ty = ty;
        p.tz = tz;
        p.resolution_x = 640;
        p.resolution_y = 480;
        record_.publish(p, OVX_WINE_RUNNING);
    }
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that does not scan the line.
    static bool starts(const std::string& line, const std::string& head) { return line.rfind(head, 0) == 0; }

    // Members are destroyed in reverse order: record_ is closed first, and this directory, which
    // holds the record file, goes last.
    ovx_test::TempHome home_;
    std::unique_ptr<Process> server_; // destroyed after prefix_, whose `wineserver -k` ends it
    ovx_wine_test::Prefix prefix_;
    std::string record_path_;
    ovx_bridge::RecordFile record_;
};

// status starts at 99, so a line that was not parsed cannot pass for status 0.
struct NpLine {
    unsigned frame = 0, status = 99;
    float yaw, pitch, roll, x, y, z;
};
// True only if all eight numbers were read. A line that fails partway may already have changed
// some fields, so o counts only after true.
bool parse_np(const std::string& line, NpLine* o) {
    return std::sscanf(line.c_str(), "frame %u status %u yaw %f pitch %f roll %f x %f y %f z %f", &o->frame, &o->status,
                       &o->yaw, &o->pitch, &o->roll, &o->x, &o->y, &o->z) == 8;
}

// One move per axis, in ovix's axes, and the TrackIR numbers a game must read for it (+X left,
// pitch growing downward, +-16383 full scale for 180 degrees and 500 mm).
struct Move {
    const char* what;
    float yaw, pitch, roll, tx, ty, tz;
    float np_yaw, np_pitch, np_roll, np_x, np_y, np_z;
};
// Units per degree (about 91.017) and per millimetre (32.766). Turning left by 30 degrees must
// read 2730.5, and moving right by 80 mm must read -2621.28, as X changes sign.
constexpr float D = 16383.0f / 180.0f, M = 16383.0f / 500.0f;
// Both title tests walk these rows in order. The TrackIR test needs at least six of them to get
// past the wrap, and the FreeTrack test needs neighbouring rows to differ in yaw, pitch, x or z,
// the values it searches by.
const Move moves[] = {
    {"turn left", 30, 0, 0, 0, 0, 0, 30 * D, 0, 0, 0, 0, 0},
    {"look down", 0, -12, 0, 0, 0, 0, 0, 12 * D, 0, 0, 0, 0},
    {"tilt left", 0, 0, 9, 0, 0, 0, 0, 0, 9 * D, 0, 0, 0},
    {"move right", 0, 0, 0, 80, 0, 0, 0, 0, 0, -80 * M, 0, 0},
    {"move up", 0, 0, 0, 0, 25, 0, 0, 0, 0, 0, 25 * M, 0},
    {"move back", 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 40 * M},
    {"everything at once, the other way", -20, 10, -5, -30, -15, -60, -20 * D, -10 * D, -5 * D, 30 * M, -15 * M, -60 * M},
};

TEST_F(WineGame, TrackirTitleSeesEveryAxisWithItsSignAndTheCounterWraps) {
    open_record();
    // Published before the game starts, so that it finds a live record at its first look.
    publish(32760, 0, 0, 0, 0, 0, 0);
    auto game = start("np_game64.exe", {"--frames", "1000", "--seconds", "60", "--id", "1878", "--recentre-at", "2"});
    ASSERT_GE(game->wait_line([](const std::string& l) { return l == "signature ok"; }, 20s, 0, heartbeat()), 0)
        << game->text();
    ASSERT_GE(game->wait_line([](const std::string& l) { return l == "exports 17"; }, 1s), 0) << game->text();
    ASSERT_GE(game->wait_line([](const std::string& l) { return l == "version 5.00 result 0"; }, 1s), 0) << game->text();

    uint32_t counter = 32760;
    std::size_t from = 0;
    for (const Move& m : moves) {
        // The seven rows use counters 32761 to 32767. The fifth, 32765, gives frame 32766, the
        // highest, and the sixth gives 1.
        ++counter;
        publish(counter, m.yaw, m.pitch, m.roll, m.tx, m.ty, m.tz);
        const unsigned want = ovx_np_frame(counter);
        NpLine seen;
        // The search goes by frame number alone, so a wrong axis value shows up below with its
        // numbers instead of as a timeout. The search stops at the match, which leaves that line's
        // values in seen.
        const long at = game->wait_line(
            [&](const std::string& l) { return parse_np(l, &seen) && seen.frame == want; }, 10s, from, heartbeat());
        ASSERT_GE(at, 0) << m.what << ": no frame " << want << "\n" << game->text();
        // The next search starts behind this line, so the frames must appear in the order they
        // were published.
        from = std::size_t(at) + 1;
        EXPECT_EQ(seen.status, 0u) << m.what;
        // The game prints three decimals.
        EXPECT_NEAR(seen.yaw, m.np_yaw, 0.002) << m.what;
        EXPECT_NEAR(seen.pitch, m.np_pitch, 0.002) << m.what;
        EXPECT_NEAR(seen.roll, m.np_roll, 0.002) << m.what;
        EXPECT_NEAR(seen.x, m.np_x, 0.002) << m.what;
        EXPECT_NEAR(seen.y, m.np_y, 0.002) << m.what;
        EXPECT_NEAR(seen.z, m.np_z, 0.002) << m.what;
    }
    // Counters 32761..32767 give frames 32762..32766 and then 1, 2: wrapped, never 0.
    std::vector<unsigned> frames;
    for (const std::string& l : game->lines()) {
        NpLine n;
        if (parse_np(l, &n))
            frames.push_back(n.frame);
    }
    for (unsigned f : frames)
        EXPECT_NE(f, 0u);
    EXPECT_NE(std::find(frames.begin(), frames.end(), 32766u), frames.end());
    EXPECT_NE(std::find(frames.begin(), frames.end(), 1u), frames.end()) << "the frame number wrapped";

    // The game's id and executable name came back, and so did its recentre request.
    ovx_bridge::GameInfo g;
    // The game writes these fields into the same record that the test publishes to, so they are
    // read back through record_.
    ASSERT_TRUE(record_.read_game(&g));
    EXPECT_EQ(g.id, 1878u);
    EXPECT_EQ(g.protocol, OVX_WINE_PROTO_NPCLIENT);
    EXPECT_EQ(g.name, "np_game64.exe");
    EXPECT_NEAR(double(g.time_ms), double(ovx_bridge::realtime_ms()), 60000.0);
    // Exactly one: the game was started with a single --recentre-at, and a request counted twice
    // would fail here.
    EXPECT_EQ(record_.recentre_requests(), 1u);
    game->kill_now(SIGKILL);
}

// What a record can be instead of a live bridge's: NP_QueryVersion still answers as an
// installed TrackIR (engines unload a DLL whose QueryVersion fails, for good), NP_GetData
// says "not present", and the game goes on polling without a crash.
TEST_F(WineGame, NoLiveBridgeMeansDeviceNotPresentForEveryKindOfRecord) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"no record file", [](const std::string&) {}},
        {"truncated record", [](const std::string& p) { write_private(p, std::string(100, '\0')); }},
        {"garbage", [](const std::string& p) {
             std::string g(sizeof(ovx_wine_record), '\0');
             for (std::size_t i = 0; i < g.size(); ++i)
                 g[i] = char(i * 37 + 11);
             write_private(p, g);
         }},
        {"our magic, wrong version", [](const std::string& p) {
             ovx_wine_record r{};
             r.magic = OVX_WINE_MAGIC;
             r.version = 99;
             write_private(p, std::string(reinterpret_cast<const char*>(&r), sizeof r));
         }},
        {"a bridge that stopped", [](const std::string& p) {
             ovx_bridge::RecordFile f;
             std::string e;
             f.open(p, &e);
             ovx_bridge::Pose pose{};
             pose.counter = 7;
             f.publish(pose, OVX_WINE_RUNNING);
             f.mark_stopped();
         }},
        {"a bridge that hangs (old heartbeat)", [](const std::string& p) {
             ovx_wine_record r{};
             r.magic = OVX_WINE_MAGIC;
             r.version = OVX_WINE_VERSION;
             r.size = sizeof r;
             r.state = OVX_WINE_RUNNING;
             r.pose_counter = 3;
             r.heartbeat_ms = ovx_bridge::realtime_ms() - 5000;
             write_private(p, std::string(reinterpret_cast<const char*>(&r), sizeof r));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = home_.path() + "/case" + std::to_string(n++);
        c.make(path);
        auto game = start("np_game64.exe", {"--frames", "1", "--seconds", "1"}, path);
        EXPECT_GE(game->wait_line([](const std::string& l) { return l == "version 5.00 result 0"; }, 20s), 0)
            << c.what << "\n" << game->text();
        EXPECT_GE(game->wait_line([](const std::string& l) { return l == "absent 1"; }, 5s), 0) << c.what << "\n" << game->text();
        EXPECT_GE(game->wait_line([](const std::string& l) { return l == "done 0"; }, 10s), 0) << c.what << "\n" << game->text();
        EXPECT_EQ(game->wait_exit(10s), 6) << c.what << ": the game ends normally after its time, no crash\n" << game->text();
        for (const std::string& l : game->lines())
            EXPECT_FALSE(starts(l, "frame")) << c.what << ": " << l;
    }
}

// A record a stranger forged (a live bridge, the view turned to 66.6 degrees) reaches no game
// unless it and its directory are the user's alone: the DLL asks Wine who owns them and who may
// use them, and how many names the file has. The same record, made as the bridge makes it,
// is read: the refusals below are the checks', not the record's.
TEST_F(WineGame, ForgedRecordIsReadOnlyWhereNobodyElseCouldHaveMadeIt) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        bool needs_root, read;
        std::function<void(const std::string& dir, const std::string& path)> make;
    };
    const Case cases[] = {
        {"the user's own, mode 0600, in a directory of the user's alone", false, true,
         [](const std::string&, const std::string&) {}},
        {"readable by others (mode 0644)", false, false,
         [](const std::string&, const std::string& p) { chmod(p.c_str(), 0644); }},
        {"another user's file", true, false,
         [](const std::string&, const std::string& p) { ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0); }},
        {"a file with a second name", false, false,
         [](const std::string& d, const std::string& p) { ASSERT_EQ(link(p.c_str(), (d + "/other").c_str()), 0); }},
        {"in a directory open to others (mode 0755)", false, false,
         [](const std::string& d, const std::string&) { chmod(d.c_str(), 0755); }},
        {"in another user's directory", true, false,
         [](const std::string& d, const std::string&) { ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.needs_root && !root)
            continue;
        const std::string dir = home_.path() + "/forged" + std::to_string(n++), path = dir + "/record";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ovx_wine_record r{};
        r.magic = OVX_WINE_MAGIC;
        r.version = OVX_WINE_VERSION;
        r.size = sizeof r;
        r.seq_begin = r.seq_end = 2;
        r.state = OVX_WINE_RUNNING;
        r.pose_counter = 9;
        r.yaw = 66.6f;
        auto forge = [&] { // a fresh heartbeat, as long as the game looks
            r.heartbeat_ms = ovx_bridge::realtime_ms();
            FILE* f = fopen(path.c_str(), "r+");
            if (f == nullptr)
                f = fopen(path.c_str(), "w");
            if (f != nullptr) {
                fwrite(&r, sizeof r, 1, f);
                fclose(f);
            }
        };
        forge();
        chmod(path.c_str(), 0600);
        c.make(dir, path);
        auto game = start("np_game64.exe", {"--frames", "1", "--seconds", "1"}, path);
        // The game ends after a frame or after its second; its last line tells which.
        game->wait_exit(20s, forge);
        const std::string done = c.read ? "done 1" : "done 0";
        EXPECT_GE(game->wait_line([&](const std::string& l) { return l == done; }, 10s), 0)
            << c.what << (c.read ? ": the record as the bridge makes it is read" : ": a forged record reached the game")
            << "\n" << game->text();
    }
}

// Anyone who may write the record (its owner, a script) can cut it short while a game reads it.
// The DLL reads by copy: the game hears "not present" and goes on, and gets poses again once the
// bridge has made the record whole.
TEST_F(WineGame, RecordCutShortUnderARunningGameCrashesNothing) {
    open_record();
    publish(100, 10, 0, 0, 0, 0, 0);
    auto game = start("np_game64.exe", {"--frames", "3", "--seconds", "60"});
    long at = game->wait_line([](const std::string& l) { return l.rfind("frame", 0) == 0; }, 20s, 0, heartbeat());
    ASSERT_GE(at, 0) << game->text();
    for (const off_t cut : {off_t(0), off_t(sizeof(ovx_wine_record) / 2)}) {
        ASSERT_EQ(truncate(record_path_.c_str(), cut), 0);
        // No heartbeat meanwhile: the record stays short until the game has said so.
        at = game->wait_line([](const std::string& l) { return l == "absent 1"; }, 10s, std::size_t(at) + 1);
        ASSERT_GE(at, 0) << "cut to " << cut << "\n" << game->text();
        publish(cut == 0 ? 101 : 102, 20, 0, 0, 0, 0, 0);
        at = game->wait_line([](const std::string& l) { return l.rfind("frame", 0) == 0; }, 10s, std::size_t(at) + 1,
                             heartbeat());
        ASSERT_GE(at, 0) << "no pose after the record was whole again\n" << game->text();
    }
    EXPECT_EQ(game->wait_exit(20s, heartbeat()), 0) << "the game ends normally\n" << game->text();
}

struct FtLine {
    unsigned id = 0;
    float yaw, pitch, roll, x, y, z;
};
// Like parse_np, but with seven numbers, as these lines carry no status. Here too, o is only good
// after true.
bool parse_ft(const std::string& line, FtLine* o) {
    return std::sscanf(line.c_str(), "frame %u yaw %f pitch %f roll %f x %f y %f z %f", &o->id, &o->yaw, &o->pitch,
                       &o->roll, &o->x, &o->y, &o->z) == 7;
}

// FreeTrack keeps ovix's signs: radians with yaw left, pitch up, roll left; millimetres.
void expect_freetrack_pose(const FtLine& f, float yaw, float pitch, float roll, float tx, float ty, float tz,
                           const char* what) {
    // Degrees to radians: 30 degrees must read about 0.523599. The 2e-6 margin is roughly a
    // ten-thousandth of a degree.
    const float r = float(M_PI / 180.0);
    EXPECT_NEAR(f.yaw, yaw * r, 2e-6) << what;
    EXPECT_NEAR(f.pitch, pitch * r, 2e-6) << what;
    EXPECT_NEAR(f.roll, roll * r, 2e-6) << what;
    EXPECT_NEAR(f.x, tx, 0.002) << what;
    EXPECT_NEAR(f.y, ty, 0.002) << what;
    EXPECT_NEAR(f.z, tz, 0.002) << what;
}

TEST_F(WineGame, FreetrackTitlesThroughTheDllAndThroughTheNamedMapping) {
    open_record();
    publish(10, 0, 0, 0, 0, 0, 0);
    struct Way {
        const char* what;
        std::vector<std::string> args;
        uint32_t protocol;
    } ways[] = {{"FreeTrackClient64.dll", {"--id", "7919"}, OVX_WINE_PROTO_FREETRACK},
                {"FT_SharedMem read directly", {"--direct", "--id", "4242"}, OVX_WINE_PROTO_FT_MAPPING}};
    std::unique_ptr<Process> helper;
    uint32_t counter = 10;
    for (const Way& w : ways) {
        if (w.protocol == OVX_WINE_PROTO_FT_MAPPING) {
            helper = std::make_unique<Process>(
                std::vector<std::string>{ovx_wine_test::wine64(), prefix_.dir() + "/drive_c/Program Files/ovix/TrackIR.exe",
                                         "--seconds", "60"},
                ovx_wine_test::wine_env(prefix_, record_path_));
            ASSERT_GE(helper->wait_line([](const std::string& l) { return l == "TrackIR.exe: serving FT_SharedMem"; }, 20s,
                                        0, heartbeat()),
                      0)
                << helper->text();
        }
        std::vector<std::string> args = w.args;
        args.insert(args.end(), {"--frames", "1000", "--seconds", "60"});
        auto game = start("ft_game64.exe", args);
        ASSERT_GE(game->wait_line([](const std::string& l) { return l == "present"; }, 20s, 0, heartbeat()), 0)
            << w.what << "\n" << game->text();
        std::size_t from = 0;
        for (const Move& m : moves) {
            publish(++counter, m.yaw, m.pitch, m.roll, m.tx, m.ty, m.tz);
            FtLine seen;
            // The DLL hands out the pose counter; the mapping only promises a new id per pose.
            const long at = game->wait_line(
                [&](const std::string& l) {
                    return parse_ft(l, &seen) && std::fabs(seen.yaw - m.yaw * float(M_PI / 180.0)) < 1e-5f &&
                           std::fabs(seen.x - m.tx) < 0.01f && std::fabs(seen.z - m.tz) < 0.01f &&
                           std::fabs(seen.pitch - m.pitch * float(M_PI / 180.0)) < 1e-5f;
                },
                10s, from, heartbeat());
            ASSERT_GE(at, 0) << w.what << ", " << m.what << ":\n" << game->text();
            from = std::size_t(at) + 1;
            expect_freetrack_pose(seen, m.yaw, m.pitch, m.roll, m.tx, m.ty, m.tz, m.what);
            if (w.protocol == OVX_WINE_PROTO_FREETRACK) {
                EXPECT_EQ(seen.id, counter) << m.what;
            }
        }
        ovx_bridge::GameInfo g;
        ASSERT_TRUE(record_.read_game(&g));
        EXPECT_EQ(g.protocol, w.protocol) << w.what;
        EXPECT_EQ(g.id, w.protocol == OVX_WINE_PROTO_FREETRACK ? 7919u : 4242u) << w.what;
        // The mapping's reader is named, not the helper that saw it.
        EXPECT_EQ(g.name, "ft_game64.exe") << w.what;
        if (helper) { // and the helper says it runs, for `ovix wine check` and `ovix wine run`
            ovx_wine_record r{};
            std::string why;
            EXPECT_TRUE(ovx_test::wait_until(
                [&] {
                    return ovx_bridge::read_record_file(record_path_, &r, &why) && r.helper_beat_s != 0 &&
                           r.helper_beat_s + 3 >= ovx_bridge::realtime_ms() / 1000;
                },
                10s))
                << "no heartbeat of TrackIR.exe in the record: " << why;
        }
        game->kill_now(SIGKILL);
    }
}

// While the prefix's wineserver runs, user.reg belongs to it: setup must go through Wine's own
// `reg add`, and the game must then find the new values (here: the record moved, FreeTrack
// switched off) with no record path in its environment.
TEST_F(WineGame, SetupWhileTheWineserverRunsWritesThroughWine) {
    Process server({"/usr/lib/wine/wineserver", "-f", "-p", "60"}, ovx_wine_test::wine_env(prefix_, record_path_));
    ASSERT_TRUE(ovx_test::wait_until([&] { return ovx_bridge::wineserver_running(prefix_.dir()); }, 10s))
        << "the wineserver did not come up";
    const std::string moved = home_.path() + "/moved record";
    const std::string cmd = "OVIX_WINE=" + ovx_wine_test::wine64() + " OVIX_WINE_DIR='" + ovx_wine_test::wine_files() +
                            "' WINEDEBUG=-all '" + ovx_test::build_dir() + "/bin/ovix' wine setup --prefix '" +
                            prefix_.dir() + "' --record '" + moved + "' --protocols npclient 2>&1";
    int status = -1;
    const std::string out = ovx_test::command_output(cmd, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("reg add` (the prefix's wineserver is running)"), std::string::npos) << out;

    record_path_ = moved;
    open_record();
    publish(1, 10, 0, 0, 0, 0, 0);
    auto env = ovx_wine_test::wine_env(prefix_, moved);
    env.erase("OVIX_WINE_RECORD");
    Process game({ovx_wine_test::wine64(), ovx_wine_test::test_game("np_game64.exe"), "--frames", "1", "--seconds", "30"},
                 env);
    EXPECT_GE(game.wait_line([](const std::string& l) { return l.rfind("frame 2 status 0 yaw 910.", 0) == 0; }, 20s, 0,
                             heartbeat()),
              0)
        << game.text();
    Process ft({ovx_wine_test::wine64(), ovx_wine_test::test_game("ft_game64.exe"), "--seconds", "5"}, env);
    EXPECT_GE(ft.wait_line([](const std::string& l) { return l.rfind("cannot load FreeTrackClient64.dll", 0) == 0; }, 20s),
              0)
        << "FreeTrack was switched off with a blank Path\n" << ft.text();
    server.kill_now(SIGTERM);
}

} // namespace
