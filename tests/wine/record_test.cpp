// The bridge record and what the DLLs make of it, natively: the layout both sides compile, the
// reader's checks against damaged and torn records, the TrackIR frame counter with its wrap,
// the sign and scale of every axis in both protocols, and the game's side of the record.
#include <cmath>
#include <filesystem>
#include <cstring>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "outputs/wine/record/record_file.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "outputs/wine/record/record_reader.h"

namespace {

void ovx_test_write(const std::string& path, const std::string& text) { ovx_test::write_file(path, text); }

// The file mapped a second time, as a DLL inside Wine maps it.
ovx_wine_record* mapped_view = nullptr;
ovx_wine_record* dll_view(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0)
        return nullptr;
    void* v = mmap(nullptr, sizeof(ovx_wine_record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    mapped_view = v == MAP_FAILED ? nullptr : static_cast<ovx_wine_record*>(v);
    return mapped_view;
}
void unmap_dll_view() {
    if (mapped_view != nullptr)
        munmap(mapped_view, sizeof(ovx_wine_record));
    mapped_view = nullptr;
}

ovx_wine_record good_record() {
    ovx_wine_record r{};
    r.magic = OVX_WINE_MAGIC;
    r.version = OVX_WINE_VERSION;
    r.size = sizeof r;
    r.seq_begin = r.seq_end = 8;
    r.state = OVX_WINE_RUNNING;
    r.pose_counter = 5;
    r.resolution_x = 640;
    r.resolution_y = 480;
    return r;
}

TEST(WineRecordLayout, OffsetsMatchTheProtocolsRecords) {
    EXPECT_EQ(sizeof(ovx_wine_record), 232u);
    EXPECT_EQ(offsetof(ovx_wine_record, helper_beat_s), 224u);
    EXPECT_EQ(sizeof(ovx_np_data), 68u);
    EXPECT_EQ(offsetof(ovx_np_data, frame), 2u);
    EXPECT_EQ(offsetof(ovx_np_data, io_data), 4u);
    EXPECT_EQ(offsetof(ovx_np_data, yaw), 16u);
    EXPECT_EQ(offsetof(ovx_np_data, z), 28u);
    EXPECT_EQ(sizeof(ovx_np_signature), 400u);
    EXPECT_EQ(sizeof(ovx_ft_data), 92u);
    EXPECT_EQ(offsetof(ovx_ft_data, x), 24u);
    EXPECT_EQ(sizeof(ovx_ft_heap), 108u);
    EXPECT_EQ(offsetof(ovx_ft_heap, table), 96u);
}

struct Damage {
    const char* what;
    void (*apply)(ovx_wine_record&);
    ovx_read_result expected;
};

TEST(WineRecordReader, RejectsEveryKindOfDamage) {
    const Damage cases[] = {
        {"intact", [](ovx_wine_record&) {}, OVX_READ_OK},
        {"foreign magic", [](ovx_wine_record& r) { r.magic = 0x12345678; }, OVX_READ_NOT_OURS},
        {"a newer version", [](ovx_wine_record& r) { r.version = OVX_WINE_VERSION + 1; }, OVX_READ_VERSION},
        {"the version before the helper beats", [](ovx_wine_record& r) { r.version = 1; }, OVX_READ_VERSION},
        {"mid-write (odd sequence)", [](ovx_wine_record& r) { r.seq_begin = r.seq_end = 9; }, OVX_READ_BUSY},
        {"torn (begin and end differ)", [](ovx_wine_record& r) { r.seq_end = 6; }, OVX_READ_BUSY},
        {"size field too small", [](ovx_wine_record& r) { r.size = 100; }, OVX_READ_CORRUPT},
        {"unknown state", [](ovx_wine_record& r) { r.state = 7; }, OVX_READ_CORRUPT},
        {"NaN yaw", [](ovx_wine_record& r) { r.yaw = std::nanf(""); }, OVX_READ_CORRUPT},
        {"infinite raw z", [](ovx_wine_record& r) { r.raw_tz = INFINITY; }, OVX_READ_CORRUPT},
        {"NaN point", [](ovx_wine_record& r) { r.points_y[2] = std::nanf(""); }, OVX_READ_CORRUPT},
        {"absurd resolution", [](ovx_wine_record& r) { r.resolution_x = 1u << 20; }, OVX_READ_CORRUPT},
    };
    for (const Damage& c : cases) {
        ovx_wine_record r = good_record();
        c.apply(r);
        ovx_wine_record out;
        EXPECT_EQ(ovx_wine_read_record(&r, sizeof r, &out), c.expected) << c.what;
    }
}

TEST(WineRecordReader, ReadsNothingBeyondAShortBufferAndTerminatesTheName) {
    ovx_wine_record r = good_record();
    std::memset(r.game_name, 'x', sizeof r.game_name);
    // A buffer one byte short is refused before any byte is read: under ASan a copy into an
    // exactly sized heap block would be caught reading past it.
    std::vector<char> heap(sizeof r - 1);
    std::memcpy(heap.data(), &r, heap.size());
    ovx_wine_record out;
    EXPECT_EQ(ovx_wine_read_record(heap.data(), heap.size(), &out), OVX_READ_TOO_SHORT);
    EXPECT_EQ(ovx_wine_read_record(nullptr, sizeof r, &out), OVX_READ_TOO_SHORT);
    ASSERT_EQ(ovx_wine_read_record(&r, sizeof r, &out), OVX_READ_OK);
    EXPECT_EQ(std::strlen(out.game_name), sizeof out.game_name - 1);
}

TEST(WineRecordReader, LiveOnlyWithAFreshHeartbeatWhileTrackingOrPaused) {
    struct Case {
        uint32_t state;
        uint64_t heartbeat, now;
        int live;
    } cases[] = {
        {OVX_WINE_RUNNING, 10000, 10000, 1}, {OVX_WINE_RUNNING, 10000, 10500, 1}, {OVX_WINE_RUNNING, 10000, 10501, 0},
        {OVX_WINE_PAUSED, 10000, 10100, 1},  {OVX_WINE_STOPPED, 10000, 10000, 0}, {OVX_WINE_ERROR, 10000, 10000, 0},
        {OVX_WINE_INITIALIZING, 10000, 10000, 0}, {OVX_WINE_RUNNING, 0, 10000, 0},
        {OVX_WINE_RUNNING, 20000, 10000, 0}, // a heartbeat far in the future: another clock
    };
    for (const Case& c : cases) {
        ovx_wine_record r = good_record();
        r.state = c.state;
        r.heartbeat_ms = c.heartbeat;
        EXPECT_EQ(ovx_wine_is_live(&r, c.now), c.live) << "state " << c.state << " heartbeat " << c.heartbeat << " now " << c.now;
    }
}

// A game polling while the bridge writes: a run of torn copies hands out the last good pose
// while that is fresh, never zeros; a stale last copy, or a damaged record, is "not present".
TEST(WineRecordReader, BusyReadsKeepTheLastGoodCopyWhileItIsFresh) {
    const uint64_t now = 50000;
    ovx_wine_record good = good_record();
    good.heartbeat_ms = now - 20;
    good.yaw = 12.5f;
    good.pose_counter = 77;
    ovx_wine_record torn = good_record();
    torn.seq_begin = 9; // the writer is between its two sequence stores, and stays there
    torn.yaw = -99.0f;
    ovx_wine_record damaged = good_record();
    damaged.state = 17;
    struct Case {
        const char* what;
        const ovx_wine_record* shared;
        uint64_t last_heartbeat;
        int live;
        float yaw_after;
    } cases[] = {
        {"whole live copy", &good, 0, 1, 12.5f},
        {"torn, last copy fresh", &torn, now - 100, 1, 3.0f},
        {"torn, last copy stale", &torn, now - OVX_WINE_STALE_MS - 1, 0, 3.0f},
        {"torn, nothing read before", &torn, 0, 0, 3.0f},
        {"damaged", &damaged, now - 100, 0, 3.0f},
    };
    for (const Case& c : cases) {
        ovx_wine_record last = good_record();
        last.yaw = 3.0f;
        last.heartbeat_ms = c.last_heartbeat;
        if (c.last_heartbeat == 0)
            last.state = OVX_WINE_INITIALIZING; // as a link that never saw a live record
        EXPECT_EQ(ovx_wine_read_live(c.shared, sizeof *c.shared, &last, now), c.live) << c.what;
        EXPECT_EQ(last.yaw, c.yaw_after) << c.what << ": the copy handed out";
    }
}

TEST(TrackirFrameCounter, RunsFromOneTo32766AndWrapsWithoutZero) {
    struct Case {
        uint32_t counter;
        uint16_t frame;
    } cases[] = {{0, 1}, {1, 2}, {32764, 32765}, {32765, 32766}, {32766, 1}, {32767, 2}, {65532, 1}, {0xffffffffu, 0xffffffffu % 32766 + 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ovx_np_frame(c.counter), c.frame) << "counter " << c.counter;
    // Over a long run each new pose changes the frame and 0 never appears.
    uint16_t last = ovx_np_frame(0);
    for (uint32_t n = 1; n < 3u * 32766u; ++n) {
        const uint16_t f = ovx_np_frame(n);
        ASSERT_NE(f, 0);
        ASSERT_NE(f, last) << "pose " << n;
        ASSERT_LE(f, 32766);
        last = f;
    }
}

// One axis moved at a time, in ovix's convention (yaw left, pitch up, roll left, x right, y up,
// z back), and where it must land in each protocol.
struct AxisCase {
    const char* motion;
    float yaw, pitch, roll, tx, ty, tz;
    float np_yaw, np_pitch, np_roll, np_x, np_y, np_z;          // +-16383 full scale
    float ft_yaw, ft_pitch, ft_roll, ft_x, ft_y, ft_z;          // radians, mm
};

constexpr float deg = 16383.0f / 180.0f, mm = 16383.0f / 500.0f, rad = float(M_PI / 180.0);

const AxisCase axis_cases[] = {
    {"turn left 30", 30, 0, 0, 0, 0, 0, 30 * deg, 0, 0, 0, 0, 0, 30 * rad, 0, 0, 0, 0, 0},
    {"turn right 45", -45, 0, 0, 0, 0, 0, -45 * deg, 0, 0, 0, 0, 0, -45 * rad, 0, 0, 0, 0, 0},
    {"look up 20", 0, 20, 0, 0, 0, 0, 0, -20 * deg, 0, 0, 0, 0, 0, 20 * rad, 0, 0, 0, 0},
    {"look down 10", 0, -10, 0, 0, 0, 0, 0, 10 * deg, 0, 0, 0, 0, 0, -10 * rad, 0, 0, 0, 0},
    {"tilt left 15", 0, 0, 15, 0, 0, 0, 0, 0, 15 * deg, 0, 0, 0, 0, 0, 15 * rad, 0, 0, 0},
    {"tilt right 5", 0, 0, -5, 0, 0, 0, 0, 0, -5 * deg, 0, 0, 0, 0, 0, -5 * rad, 0, 0, 0},
    {"move right 100 mm", 0, 0, 0, 100, 0, 0, 0, 0, 0, -100 * mm, 0, 0, 0, 0, 0, 100, 0, 0},
    {"move up 40 mm", 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 40 * mm, 0, 0, 0, 0, 0, 40, 0},
    {"move back 60 mm", 0, 0, 0, 0, 0, 60, 0, 0, 0, 0, 0, 60 * mm, 0, 0, 0, 0, 0, 60},
    {"move forward 250 mm", 0, 0, 0, 0, 0, -250, 0, 0, 0, 0, 0, -250 * mm, 0, 0, 0, 0, 0, -250},
    {"turn past the full scale", 200, 0, 0, 0, 0, 0, 16383, 0, 0, 0, 0, 0, 200 * rad, 0, 0, 0, 0, 0},
    {"move beyond 50 cm", 0, 0, 0, -700, 0, 0, 0, 0, 0, 16383, 0, 0, 0, 0, 0, -700, 0, 0},
};

TEST(ProtocolAxes, EverySignAndScaleInBothProtocols) {
    for (const AxisCase& c : axis_cases) {
        ovx_wine_record r = good_record();
        r.yaw = c.yaw;
        r.pitch = c.pitch;
        r.roll = c.roll;
        r.tx = c.tx;
        r.ty = c.ty;
        r.tz = c.tz;
        ovx_np_data np;
        std::memset(&np, 0x55, sizeof np);
        ovx_np_fill(&r, &np);
        EXPECT_EQ(np.status, 0) << c.motion;
        EXPECT_EQ(np.frame, 6) << c.motion;
        EXPECT_EQ(np.io_data, 0u) << c.motion;
        EXPECT_NEAR(np.yaw, c.np_yaw, 0.01) << c.motion;
        EXPECT_NEAR(np.pitch, c.np_pitch, 0.01) << c.motion;
        EXPECT_NEAR(np.roll, c.np_roll, 0.01) << c.motion;
        EXPECT_NEAR(np.x, c.np_x, 0.01) << c.motion;
        EXPECT_NEAR(np.y, c.np_y, 0.01) << c.motion;
        EXPECT_NEAR(np.z, c.np_z, 0.01) << c.motion;
        for (float v : np.reserved)
            EXPECT_EQ(v, 0.0f) << c.motion;

        ovx_ft_data ft;
        ovx_ft_fill(&r, &ft);
        EXPECT_EQ(ft.data_id, 5u) << c.motion;
        EXPECT_NEAR(ft.yaw, c.ft_yaw, 1e-6) << c.motion;
        EXPECT_NEAR(ft.pitch, c.ft_pitch, 1e-6) << c.motion;
        EXPECT_NEAR(ft.roll, c.ft_roll, 1e-6) << c.motion;
        EXPECT_NEAR(ft.x, c.ft_x, 1e-4) << c.motion;
        EXPECT_NEAR(ft.y, c.ft_y, 1e-4) << c.motion;
        EXPECT_NEAR(ft.z, c.ft_z, 1e-4) << c.motion;
    }
}

TEST(ProtocolAxes, FreetrackPointsMoveToTheTopLeftCornerSortedByY) {
    ovx_wine_record r = good_record();
    const float xs[3] = {10, -20, 30}, ys[3] = {50, -100, 0};
    std::memcpy(r.points_x, xs, sizeof xs);
    std::memcpy(r.points_y, ys, sizeof ys);
    ovx_ft_data ft;
    ovx_ft_fill(&r, &ft);
    EXPECT_EQ(ft.cam_width, 640);
    EXPECT_EQ(ft.cam_height, 480);
    EXPECT_FLOAT_EQ(ft.x1, 300);
    EXPECT_FLOAT_EQ(ft.y1, 140);
    EXPECT_FLOAT_EQ(ft.x2, 350);
    EXPECT_FLOAT_EQ(ft.y2, 240);
    EXPECT_FLOAT_EQ(ft.x3, 330);
    EXPECT_FLOAT_EQ(ft.y3, 290);
    EXPECT_EQ(ft.x4, 0.0f);
}

class RecordFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/ovix-wine-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/record";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static ovx_bridge::Pose pose(uint32_t counter, float yaw) {
        ovx_bridge::Pose p{};
        p.counter = counter;
        p.yaw = yaw;
        p.tz = -yaw;
        return p;
    }
    std::string dir_, path_;
};

TEST_F(RecordFileTest, PublishedPoseReadsBackAndTheGamePartComesBack) {
    ovx_bridge::RecordFile f;
    std::string error;
    ASSERT_TRUE(f.open(path_, &error)) << error;
    f.publish(pose(42, 12.5f), OVX_WINE_RUNNING);
    ovx_wine_record r{};
    ASSERT_TRUE(ovx_bridge::read_record_file(path_, &r, &error)) << error;
    EXPECT_EQ(r.pose_counter, 42u);
    EXPECT_FLOAT_EQ(r.yaw, 12.5f);
    EXPECT_EQ(r.bridge_pid, uint32_t(getpid()));
    EXPECT_TRUE(ovx_wine_is_live(&r, ovx_bridge::realtime_ms()));

    ovx_bridge::GameInfo g;
    ASSERT_TRUE(f.read_game(&g));
    EXPECT_EQ(g.protocol, OVX_WINE_PROTO_NONE) << "no game yet";

    f.mark_stopped();
    ASSERT_TRUE(ovx_bridge::read_record_file(path_, &r, &error));
    EXPECT_FALSE(ovx_wine_is_live(&r, ovx_bridge::realtime_ms())) << "a stopped bridge is not present";
    const uint32_t seq = r.seq_begin;
    f.close();
    ovx_bridge::RecordFile second; // the bridge started again on the file it left
    ASSERT_TRUE(second.open(path_, &error)) << error;
    ASSERT_TRUE(ovx_bridge::read_record_file(path_, &r, &error));
    EXPECT_GT(r.seq_begin, seq) << "the sequence goes on across bridges";
}

TEST_F(RecordFileTest, RefusesALinkAndSaysWhatToDo) {
    ASSERT_EQ(symlink("/etc/passwd", path_.c_str()), 0);
    ovx_bridge::RecordFile f;
    std::string error;
    EXPECT_FALSE(f.open(path_, &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

TEST_F(RecordFileTest, TruncatedOrForeignFilesAreNamed) {
    ovx_test_write(path_, std::string(100, 'x'));
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    ovx_wine_record r{};
    std::string why;
    EXPECT_FALSE(ovx_bridge::read_record_file(path_, &r, &why));
    EXPECT_NE(why.find("truncated"), std::string::npos) << why;
    ovx_test_write(path_, std::string(300, 'x'));
    EXPECT_FALSE(ovx_bridge::read_record_file(path_, &r, &why));
    EXPECT_NE(why.find("not an ovix bridge record"), std::string::npos) << why;
}

// Anyone may create names in /dev/shm first. The bridge and `ovix wine check` take a record only
// from a directory of the user's own that nobody else may enter, and only a plain file of the
// user's, mode 0600, with one link; each refusal says what is wrong.
TEST_F(RecordFileTest, RefusesARecordOrDirectoryThatIsNotTheUsersAlone) {
    const bool root = geteuid() == 0; // another owner can be made only by root
    struct Case {
        const char* what;
        bool needs_root;
        std::function<void(const std::string& dir, const std::string& path)> make;
        const char* says;
    } cases[] = {
        {"file readable by others", false,
         [](const std::string&, const std::string& p) {
             ovx_test_write(p, "");
             chmod(p.c_str(), 0644);
         },
         "mode 0644"},
        {"file of another user", true,
         [](const std::string&, const std::string& p) {
             ovx_test_write(p, "");
             chmod(p.c_str(), 0600);
             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         },
         "another user (uid 65534)"},
        {"file with a second name", false,
         [](const std::string& d, const std::string& p) {
             ovx_test_write(p, "");
             chmod(p.c_str(), 0600);
             ASSERT_EQ(link(p.c_str(), (d + "/other name").c_str()), 0);
         },
         "2 links"},
        {"directory open to others", false, [](const std::string& d, const std::string&) { chmod(d.c_str(), 0755); },
         "open to other users (mode 0755)"},
        {"directory of another user", true,
         [](const std::string& d, const std::string&) { ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0); },
         "another user (uid 65534)"},
        {"directory is a link", false,
         [](const std::string& d, const std::string&) {
             ASSERT_EQ(rename(d.c_str(), (d + "-real").c_str()), 0);
             ASSERT_EQ(symlink((d + "-real").c_str(), d.c_str()), 0);
         },
         "symbolic link"},
    };
    for (const Case& c : cases) {
        if (c.needs_root && !root)
            continue;
        const std::string dir = dir_ + "/case";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << c.what;
        const std::string path = dir + "/record";
        c.make(dir, path);
        ovx_bridge::RecordFile f;
        std::string error;
        EXPECT_FALSE(f.open(path, &error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        ovx_wine_record r{};
        EXPECT_FALSE(ovx_bridge::read_record_file(path, &r, &error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all(dir + "-real");
    }
    // What the bridge makes itself passes its own checks, whatever the umask.
    const mode_t old = umask(0);
    ovx_bridge::RecordFile f;
    std::string error;
    EXPECT_TRUE(f.open(path_, &error)) << error;
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The default place: a directory someone else made first under the user's name is never used;
// the next name is taken, and the note says which and why. The user's own is found again.
TEST_F(RecordFileTest, DefaultDirectoryTakenByOthersIsPassedOver) {
    const std::string first = dir_ + "/ovix-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir(first.c_str(), 0777), 0); // as a stranger would leave it for us
    ASSERT_EQ(chmod(first.c_str(), 0777), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(first.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(symlink(first.c_str(), (first + "-2").c_str()), 0);
    std::string note;
    const std::string path = ovx_bridge::record_path_under(dir_, &note);
    EXPECT_EQ(path, first + "-3/wine-record");
    EXPECT_NE(note.find(first + " " + (geteuid() == 0 ? "belongs to another user" : "is open to other users")),
              std::string::npos)
        << note;
    EXPECT_NE(note.find(first + "-2 is a symbolic link"), std::string::npos) << note;
    EXPECT_NE(note.find("goes to " + first + "-3 instead"), std::string::npos) << note;
    struct stat st {};
    ASSERT_EQ(lstat((first + "-3").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ovx_bridge::RecordFile f;
    std::string error;
    EXPECT_TRUE(f.open(path, &error)) << error;

    const std::string clean = dir_ + "/clean";
    ASSERT_EQ(mkdir(clean.c_str(), 0755), 0);
    note.clear();
    EXPECT_EQ(ovx_bridge::record_path_under(clean, &note), clean + "/ovix-" + std::to_string(geteuid()) + "/wine-record");
    EXPECT_EQ(ovx_bridge::record_path_under(clean, &note), clean + "/ovix-" + std::to_string(geteuid()) + "/wine-record");
    EXPECT_TRUE(note.empty()) << note;
}

// Anyone who may write the file (its owner) can cut it short. The bridge reads and writes by
// copy: it goes on without a fault, a short record reads as "not present", and the next write
// makes it whole again.
TEST_F(RecordFileTest, ShrunkRecordIsNotPresentAndFaultsNobody) {
    ovx_bridge::RecordFile f;
    std::string error;
    ASSERT_TRUE(f.open(path_, &error)) << error;
    f.publish(pose(1, 1), OVX_WINE_RUNNING);
    for (const off_t cut : {off_t(0), off_t(100), off_t(sizeof(ovx_wine_record) - 4)}) {
        ASSERT_EQ(truncate(path_.c_str(), cut), 0);
        ovx_wine_record r{};
        EXPECT_FALSE(ovx_bridge::read_record_file(path_, &r, &error)) << cut;
        EXPECT_NE(error.find("truncated"), std::string::npos) << cut << ": " << error;
        ovx_bridge::GameInfo g;
        EXPECT_FALSE(f.read_game(&g)) << cut;
        EXPECT_EQ(f.recentre_requests(), 0u);
        f.heartbeat(OVX_WINE_RUNNING); // a mapping would take SIGBUS here
        f.publish(pose(2, 2), OVX_WINE_RUNNING);
        ASSERT_TRUE(ovx_bridge::read_record_file(path_, &r, &error)) << cut << ": " << error;
        EXPECT_EQ(r.pose_counter, 2u);
        EXPECT_TRUE(f.read_game(&g)) << cut;
    }
}

// One writer per record: a second bridge is refused, names the first one's pid, and leaves the
// record as the first one keeps it (it does not mark it stopped).
TEST_F(RecordFileTest, SecondBridgeIsRefusedAndNamesTheFirst) {
    ovx_bridge::RecordFile first, second;
    std::string error;
    ASSERT_TRUE(first.open(path_, &error)) << error;
    first.publish(pose(7, 7), OVX_WINE_RUNNING);
    EXPECT_FALSE(second.open(path_, &error));
    EXPECT_NE(error.find("another bridge (pid " + std::to_string(getpid()) + ")"), std::string::npos) << error;
    EXPECT_FALSE(second.is_open());
    second.mark_stopped(); // nothing: it holds no record
    ovx_wine_record r{};
    ASSERT_TRUE(ovx_bridge::read_record_file(path_, &r, &error)) << error;
    EXPECT_EQ(r.pose_counter, 7u);
    EXPECT_TRUE(ovx_wine_is_live(&r, ovx_bridge::realtime_ms()));
    first.mark_stopped();
    first.close();
    EXPECT_TRUE(second.open(path_, &error)) << "the lock ends with the first bridge: " << error;
}

// A game's writes and the recentre counter, through a second mapping as the DLL has it.
TEST_F(RecordFileTest, GameReportAndRecentreRequestsReachTheBridge) {
    ovx_bridge::RecordFile f;
    std::string error;
    ASSERT_TRUE(f.open(path_, &error)) << error;
    ovx_wine_record* view = dll_view(path_);
    ASSERT_NE(view, nullptr);
    ovx_wine_write_game(view, sizeof *view, 1878, OVX_WINE_PROTO_NPCLIENT,
                        "a very long game executable name that does not fit into the record.exe", 1234);
    ovx_wine_request_recentre(view, sizeof *view);
    ovx_wine_request_recentre(view, sizeof *view);
    ovx_bridge::GameInfo g;
    ASSERT_TRUE(f.read_game(&g));
    EXPECT_EQ(g.id, 1878u);
    EXPECT_EQ(g.protocol, OVX_WINE_PROTO_NPCLIENT);
    EXPECT_EQ(g.time_ms, 1234u);
    EXPECT_EQ(g.name.size(), std::size_t(OVX_WINE_NAME_SIZE - 1));
    EXPECT_EQ(g.name.rfind("a very long game", 0), 0u);
    EXPECT_EQ(f.recentre_requests(), 2u);
    unmap_dll_view();
}

// The record as the DLLs reach it: seek and read or write on the file, no mapping. Each
// transfer is counted, so a test can tell how many writes a change took.
struct FileIo {
    int fd = -1;
    int writes = 0;
    uint32_t last_offset = 0, last_len = 0;
    static int read_at(void* ctx, uint32_t offset, void* buf, uint32_t len) {
        auto* f = static_cast<FileIo*>(ctx);
        return pread(f->fd, buf, len, off_t(offset)) == ssize_t(len);
    }
    static int write_at(void* ctx, uint32_t offset, const void* buf, uint32_t len) {
        auto* f = static_cast<FileIo*>(ctx);
        ++f->writes;
        f->last_offset = offset;
        f->last_len = len;
        return pwrite(f->fd, buf, len, off_t(offset)) == ssize_t(len);
    }
    ovx_record_io io() { return {this, read_at, write_at}; }
};

// TrackIR.exe's beat goes in by copy like every write of the DLL side: one write of the helper
// part (beat and pid together, so no reader pairs one helper's pid with another's beat), after
// the game part, which it leaves as a game wrote it. A record cut short meanwhile reads "not
// present" through the same path, even with a fresh good copy from before.
TEST_F(RecordFileTest, HelperBeatIsOneWriteOfItsOwnPartByCopy) {
    ovx_bridge::RecordFile f;
    std::string error;
    ASSERT_TRUE(f.open(path_, &error)) << error;
    f.heartbeat(OVX_WINE_RUNNING);
    FileIo file;
    file.fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file.fd, 0);
    const ovx_record_io io = file.io();
    ASSERT_EQ(ovx_wine_write_game_io(&io, 1878, OVX_WINE_PROTO_NPCLIENT, "game.exe", 1234), 1);
    file.writes = 0;
    const uint32_t now_s = uint32_t(ovx_bridge::realtime_ms() / 1000);
    ASSERT_EQ(ovx_wine_write_helper_beat_io(&io, 420, now_s), 1);
    EXPECT_EQ(file.writes, 1);
    EXPECT_EQ(file.last_offset, OVX_WINE_HELPER_OFFSET);
    EXPECT_EQ(file.last_len, 8u);
    EXPECT_EQ(OVX_WINE_GAME_OFFSET + OVX_WINE_GAME_SIZE, OVX_WINE_HELPER_OFFSET) << "the two lock ranges touch, never overlap";
    EXPECT_EQ(OVX_WINE_HELPER_OFFSET + OVX_WINE_HELPER_SIZE, sizeof(ovx_wine_record));
    ovx_wine_record r{};
    ASSERT_TRUE(ovx_bridge::read_record_file(path_, &r, &error)) << error;
    EXPECT_EQ(r.helper_pid, 420u);
    EXPECT_EQ(r.helper_beat_s, now_s);
    ovx_bridge::GameInfo g;
    ASSERT_TRUE(f.read_game(&g));
    EXPECT_EQ(g.id, 1878u);
    EXPECT_EQ(g.name, "game.exe");

    ovx_wine_record last{};
    ASSERT_EQ(ovx_wine_read_live_io(&io, &last, ovx_bridge::realtime_ms()), 1);
    for (const off_t cut : {off_t(0), off_t(OVX_WINE_GAME_OFFSET), off_t(OVX_WINE_HELPER_OFFSET)}) {
        ASSERT_EQ(ftruncate(file.fd, cut), 0);
        EXPECT_EQ(ovx_wine_read_live_io(&io, &last, ovx_bridge::realtime_ms()), 0) << "cut to " << cut;
        f.heartbeat(OVX_WINE_RUNNING); // whole again
        EXPECT_EQ(ovx_wine_read_live_io(&io, &last, ovx_bridge::realtime_ms()), 1) << "cut to " << cut;
    }
    ::close(file.fd);
}

// `ovix wine remove` takes the record only from no bridge: while one holds its lock it stays and
// the bridge is named; ovix's own directory goes with its last file, a directory the user named
// (or one holding something else) stays.
TEST_F(RecordFileTest, RemoveTakesOnlyARecordNoBridgeHolds) {
    const std::string base = dir_ + "/shm";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    std::string note, error;
    const std::string own = ovx_bridge::record_path_under(base, &note);
    ASSERT_FALSE(own.empty()) << note;
    const std::string own_dir = own.substr(0, own.rfind('/'));
    auto joined = [](const std::vector<std::string>& log) {
        std::string t;
        for (const std::string& l : log)
            t += l + "\n";
        return t;
    };
    {
        ovx_bridge::RecordFile bridge;
        ASSERT_TRUE(bridge.open(own, &error)) << error;
        std::vector<std::string> log;
        ovx_bridge::remove_record_file(own, &log);
        EXPECT_EQ(access(own.c_str(), F_OK), 0) << joined(log);
        EXPECT_NE(joined(log).find("a bridge (pid " + std::to_string(getpid()) + ") still uses it"), std::string::npos)
            << joined(log);
        bridge.mark_stopped();
    }
    std::vector<std::string> log;
    ovx_bridge::remove_record_file(own, &log);
    EXPECT_NE(access(own.c_str(), F_OK), 0) << joined(log);
    EXPECT_NE(access(own_dir.c_str(), F_OK), 0) << "ovix's own directory, now empty\n" << joined(log);
    log.clear();
    ovx_bridge::remove_record_file(own, &log);
    EXPECT_TRUE(log.empty()) << "nothing left to remove: " << joined(log);

    // ovix's directory holding something else, and a directory of the user's.
    const std::string kept = ovx_bridge::record_path_under(base, &note), mine = dir_ + "/mine";
    ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
    for (const std::string& path : {kept, mine + "/record"}) {
        ovx_bridge::RecordFile bridge;
        ASSERT_TRUE(bridge.open(path, &error)) << error;
    }
    ovx_test_write(kept.substr(0, kept.rfind('/')) + "/other", "x");
    log.clear();
    ovx_bridge::remove_record_file(kept, &log);
    ovx_bridge::remove_record_file(mine + "/record", &log);
    EXPECT_NE(access(kept.c_str(), F_OK), 0) << joined(log);
    EXPECT_NE(access((mine + "/record").c_str(), F_OK), 0) << joined(log);
    EXPECT_EQ(access((kept.substr(0, kept.rfind('/')) + "/other").c_str(), F_OK), 0) << joined(log);
    EXPECT_EQ(access(mine.c_str(), F_OK), 0) << "the user's own directory stays\n" << joined(log);
}

// A reader copying while the bridge publishes flat out never accepts a torn copy: each pose
// is written with yaw = counter and tz = -counter, so any mix of two shows.
TEST_F(RecordFileTest, ConcurrentReadsNeverSeeATornPose) {
    ovx_bridge::RecordFile f;
    std::string error;
    ASSERT_TRUE(f.open(path_, &error)) << error;
    f.publish(pose(1, 1), OVX_WINE_RUNNING);
    const ovx_wine_record* view = dll_view(path_);
    ASSERT_NE(view, nullptr);
    // The writer publishes for as long as the reader reads, so the two always overlap however
    // the machine schedules them. It yields after each pose: a reader that shares its core then
    // runs between two writes too, not only while one is half done (on a loaded two-core
    // machine every one of 50,000 reads once caught a write).
    std::atomic<bool> reading{true};
    std::thread writer([&] {
        for (uint32_t n = 2; reading.load(std::memory_order_relaxed); ++n) {
            f.publish(pose(n, float(n % 1000000)), OVX_WINE_RUNNING);
            std::this_thread::yield();
        }
    });
    struct Joined { // also when an assertion below ends the test early
        std::atomic<bool>& reading;
        std::thread& writer;
        ~Joined() {
            reading = false;
            writer.join();
        }
    } joined{reading, writer};
    // At least 50,000 reads and 100 whole copies, within a generous deadline.
    unsigned accepted = 0, busy = 0;
    const auto until = std::chrono::steady_clock::now() + ovx_test::deadline(std::chrono::seconds(20));
    for (unsigned i = 0; (i < 50000 || accepted < 100) && std::chrono::steady_clock::now() < until; ++i) {
        ovx_wine_record r;
        const ovx_read_result rc = ovx_wine_read_record(view, sizeof *view, &r);
        if (rc == OVX_READ_BUSY) {
            ++busy;
            continue;
        }
        ASSERT_EQ(rc, OVX_READ_OK);
        ASSERT_EQ(r.yaw, float(r.pose_counter % 1000000));
        ASSERT_EQ(r.tz, -float(r.pose_counter % 1000000));
        ++accepted;
    }
    EXPECT_GE(accepted, 100u) << busy << " reads caught a write";
    unmap_dll_view();
}

} // namespace
