// A 64-bit and a 32-bit game in the same WoW64 prefix, each through every protocol at once:
// NPClient(64).dll, FreeTrackClient(64).dll and the FT_SharedMem mapping served by TrackIR.exe,
// from "not present" while the bridge starts to live poses on every axis.
// The signature bytes a TrackIR title compares are checked against this file's own copy of the
// strings; the 32-bit games check the stack pointer around every call into the DLLs (a __cdecl
// export ends them with "stack slip"). Each run prints what the games read, per protocol.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/prefix.h"
#include "outputs/wine/record/record_file.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"
#include "tests/wine/wine_env.h"
#include "outputs/wine/record/record_reader.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ovx_wine_test::Process;

// What every TrackIR title carries and compares with strcmp; written out here on purpose, not
// taken from the header the DLL and the test game use.
const char kDllSignature[] =
    "precise head tracking\n put your head into the game\n now go look around\n\n Copyright EyeControl Technologies";
const char kAppSignature[] =
    "hardware camera\n software processing data\n track user movement\n\n Copyright EyeControl Technologies";

// One 200-byte field as the DLL must fill it: the string, then zeros (no stale bytes).
std::string signature_field(const char* text) {
    std::string f(text);
    f.resize(200, '\0');
    return f;
}

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Control characters shown, so a missing space or line break is visible in a failure; the
// zeros that fill the field are counted rather than shown.
std::string shown(const std::string& field) {
    const std::size_t end = field.find_last_not_of('\0') + 1;
    const std::string s = field.substr(0, end);
    std::string o;
    for (char c : s) {
        if (c == '\n')
            o += "\\n";
        else if (c == '\0')
            o += "\\0";
        else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
            o += b;
        } else
            o += c;
    }
    return o + " and " + std::to_string(field.size() - s.size()) + " zero bytes";
}

struct HeadPose {
    float yaw, pitch, roll, tx, ty, tz;
};
// Every axis moves in every pose, each with its own value.
const HeadPose kPoses[] = {{30, -12, 9, 80, 25, 40}, {-20, 10, -5, -30, -15, -60}, {5.5f, 3.25f, -1.5f, 12, -7, 3}};
constexpr unsigned kPoseCount = sizeof kPoses / sizeof kPoses[0];
constexpr float D = 16383.0f / 180.0f, M = 16383.0f / 500.0f;

// A TrackIR line of np_game and whether it shows `p` (TrackIR axes: +X left, pitch down).
bool np_shows(const std::string& line, const HeadPose& p, unsigned frame, long long* age_us) {
    unsigned f, status;
    float yaw, pitch, roll, x, y, z;
    if (std::sscanf(line.c_str(), "frame %u status %u yaw %f pitch %f roll %f x %f y %f z %f age_us %lld", &f, &status,
                    &yaw, &pitch, &roll, &x, &y, &z, age_us) != 9)
        return false;
    return f == frame && status == 0 && std::fabs(yaw - p.yaw * D) < 0.002f && std::fabs(pitch + p.pitch * D) < 0.002f &&
           std::fabs(roll - p.roll * D) < 0.002f && std::fabs(x + p.tx * M) < 0.002f &&
           std::fabs(y - p.ty * M) < 0.002f && std::fabs(z - p.tz * M) < 0.002f;
}

// A FreeTrack line of ft_game and whether it shows `p` (radians, millimetres, ovix's signs).
bool ft_shows(const std::string& line, const HeadPose& p) {
    unsigned id;
    float yaw, pitch, roll, x, y, z;
    if (std::sscanf(line.c_str(), "frame %u yaw %f pitch %f roll %f x %f y %f z %f", &id, &yaw, &pitch, &roll, &x, &y,
                    &z) != 7)
        return false;
    const float r = float(M_PI / 180.0);
    return std::fabs(yaw - p.yaw * r) < 2e-6f && std::fabs(pitch - p.pitch * r) < 2e-6f &&
           std::fabs(roll - p.roll * r) < 2e-6f && std::fabs(x - p.tx) < 0.002f && std::fabs(y - p.ty) < 0.002f &&
           std::fabs(z - p.tz) < 0.002f;
}

// The lines with which a test game gives up: waiting on after one of them only wastes time.
bool gave_up(const std::string& l) {
    for (const char* head : {"stack slip", "signature mismatch", "cannot load", "missing export", "no registry path",
                             "no mapping", "no mutex"})
        if (l.rfind(head, 0) == 0)
            return true;
    return false;
}

// The index of the first line from `from` on that `want` accepts, or -1 when the game gave up
// first or the deadline passed.
long wait_for(Process& game, const std::function<bool(const std::string&)>& want, std::chrono::milliseconds plain,
              std::size_t from, const std::function<void()>& tick) {
    const long at = game.wait_line([&](const std::string& l) { return want(l) || gave_up(l); }, plain, from, tick);
    return at >= 0 && want(game.lines()[std::size_t(at)]) ? at : -1;
}

class WineBitness : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (std::string why = ovx_wine_test::missing_pieces(bits()); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(prefix_.ok());
        record_path_ = home_.path() + "/bridge record";
        std::string out, error;
        ASSERT_TRUE(prefix_.set_up(record_path_, &out)) << out;
        ASSERT_TRUE(record_.open(record_path_, &error)) << error;
        // One wineserver for all the programs of the test (see wine_test.cpp's keep_wineserver).
        server_ = std::make_unique<Process>(std::vector<std::string>{"/usr/lib/wine/wineserver", "-f", "-p"},
                                            ovx_wine_test::wine_env(prefix_, record_path_));
        ASSERT_TRUE(ovx_test::wait_until([&] { return ovx_bridge::wineserver_running(prefix_.dir()); }, 10s))
            << "the wineserver did not come up";
    }
    int bits() const { return GetParam(); }
    std::string exe(const char* game) const { return std::string(game) + std::to_string(bits()) + ".exe"; }
    std::unique_ptr<Process> start(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ovx_wine_test::wine64(), program};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, ovx_wine_test::wine_env(prefix_, record_path_));
    }
    void publish(uint32_t counter, const HeadPose& h) {
        ovx_bridge::Pose p{};
        p.counter = counter;
        p.yaw = h.yaw;
        p.pitch = h.pitch;
        p.roll = h.roll;
        p.tx = h.tx;
        p.ty = h.ty;
        p.tz = h.tz;
        p.resolution_x = 640;
        p.resolution_y = 480;
        record_.publish(p, OVX_WINE_RUNNING);
    }
    std::function<void()> heartbeat() {
        return [this] { record_.heartbeat(OVX_WINE_RUNNING); };
    }

    ovx_test::TempHome home_;
    std::unique_ptr<Process> server_; // destroyed after prefix_, whose `wineserver -k` ends it
    ovx_wine_test::Prefix prefix_;
    std::string record_path_;
    ovx_bridge::RecordFile record_;
};

// What one game read through one protocol.
struct Reading {
    std::string protocol;
    const char* key; // for the test's XML properties
    std::unique_ptr<Process> game;
    unsigned poses_seen = 0;
    std::vector<long long> ages_us; // NPClient only: the bridge pose's age when the game first saw it
    unsigned reads = 0, reads_with_data = 0;
    double seconds = 0;
    std::string last_pose; // the last pose as the game printed it
    std::size_t from = 0;
};

TEST_P(WineBitness, EveryProtocolServesTheGameWithTheSignatureAndStackDisciplineGamesExpect) {
    const std::string np_dll = bits() == 64 ? "NPClient64.dll" : "NPClient.dll";
    const std::string ft_dll = bits() == 64 ? "FreeTrackClient64.dll" : "FreeTrackClient.dll";
    // No pose yet: the bridge is still starting, and every protocol must say "not present".
    uint32_t counter = 1;
    auto helper = start(prefix_.dir() + "/drive_c/Program Files/ovix/TrackIR.exe", {"--seconds", "60"});
    // Each game ends by itself after the first pose and the published ones.
    const std::vector<std::string> ends = {"--frames", std::to_string(1 + kPoseCount), "--seconds", "60"};
    std::vector<std::string> np_args = ends, ft_args = ends, direct_args = ends;
    direct_args.insert(direct_args.begin(), "--direct");
    const auto started = Clock::now();
    Reading readings[3] = {
        {"TrackIR (" + np_dll + ")", "npclient", start(ovx_wine_test::test_game(exe("np_game")), np_args)},
        {"FreeTrack (" + ft_dll + ")", "freetrack_dll", start(ovx_wine_test::test_game(exe("ft_game")), ft_args)},
        {"FT_SharedMem mapping (TrackIR.exe)", "ft_mapping", start(ovx_wine_test::test_game(exe("ft_game")), direct_args)}};
    Reading& np = readings[0];

    // The signature exactly as games compare it, before anything else.
    const long sig = wait_for(*np.game, [](const std::string& l) { return l.rfind("signature bytes ", 0) == 0; }, 30s, 0,
                              {});
    ASSERT_GE(sig, 0) << np.game->text();
    const std::string bytes = from_hex(np.game->lines()[std::size_t(sig)].substr(16));
    ASSERT_EQ(bytes.size(), 400u) << "the signature record is 2 x 200 bytes";
    EXPECT_EQ(shown(bytes.substr(0, 200)), shown(signature_field(kDllSignature))) << "DllSignature of " << np_dll;
    EXPECT_EQ(shown(bytes.substr(200)), shown(signature_field(kAppSignature))) << "AppSignature of " << np_dll;
    ASSERT_GE(wait_for(*np.game, [](const std::string& l) { return l == "signature ok"; }, 5s, std::size_t(sig), {}), 0)
        << "the game's own strcmp refused the signature\n" << np.game->text();

    // The version answers as an installed TrackIR even before the bridge runs (engines unload a
    // DLL whose version call fails); "not present" is NP_GetData's answer.
    ASSERT_GE(wait_for(*np.game, [](const std::string& l) { return l == "version 5.00 result 0"; }, 5s, 0, {}), 0)
        << np.game->text();
    for (Reading& r : readings) {
        const char* absent = &r == &np ? "absent 1" : "absent";
        ASSERT_GE(wait_for(*r.game, [&](const std::string& l) { return l == absent; }, 30s, 0, {}), 0)
            << r.protocol << ": no \"" << absent << "\" before the bridge runs\n" << r.game->text() << helper->text();
    }

    publish(counter, {0, 0, 0, 0, 0, 0});
    for (Reading& r : readings)
        ASSERT_GE(wait_for(*r.game, [](const std::string& l) { return l == "present"; }, 30s, 0, heartbeat()), 0)
            << r.protocol << "\n" << r.game->text() << helper->text();

    for (const HeadPose& p : kPoses) {
        publish(++counter, p);
        for (Reading& r : readings) {
            long long age = -1;
            const bool is_np = &r == &np;
            const unsigned frame = ovx_np_frame(counter);
            const long at = wait_for(
                *r.game, [&](const std::string& l) { return is_np ? np_shows(l, p, frame, &age) : ft_shows(l, p); }, 10s,
                r.from, heartbeat());
            ASSERT_GE(at, 0) << r.protocol << ": pose " << counter << " did not arrive\n" << r.game->text();
            r.from = std::size_t(at) + 1;
            ++r.poses_seen;
            const std::string line = r.game->lines()[std::size_t(at)];
            r.last_pose = line.substr(0, line.find(" age_us"));
            if (is_np)
                r.ages_us.push_back(age);
        }
    }

    // Every game ends normally: a stack slip after any call would have ended it with 7.
    for (Reading& r : readings) {
        const int rc = r.game->wait_exit(20s, heartbeat());
        r.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_EQ(rc, 0) << r.protocol << "\n" << r.game->text();
        const long at = r.game->wait_line([](const std::string& l) { return l.rfind("reads ", 0) == 0; }, 5s);
        ASSERT_GE(at, 0) << r.protocol << "\n" << r.game->text();
        ASSERT_EQ(std::sscanf(r.game->lines()[std::size_t(at)].c_str(), "reads %u data %u", &r.reads, &r.reads_with_data), 2);
        for (const std::string& l : r.game->lines())
            EXPECT_EQ(l.find("stack slip"), std::string::npos) << r.protocol << ": " << l;
    }
    helper->kill_now(SIGKILL);

    // What the games read, for the figures (not a speed goal: the machine is shared). The last
    // pose published was yaw 5.5, pitch 3.25, roll -1.5 degrees, x 12, y -7, z 3 mm.
    std::string figures;
    for (Reading& r : readings) {
        char line[300];
        std::snprintf(line, sizeof line, "%d-bit game, %s: %u of %u poses, %u reads (%u with data), ran %.2f s with Wine's start",
                      bits(), r.protocol.c_str(), r.poses_seen, kPoseCount, r.reads, r.reads_with_data, r.seconds);
        figures += std::string("[ measured ] ") + line;
        if (!r.ages_us.empty()) {
            std::sort(r.ages_us.begin(), r.ages_us.end());
            char age[80];
            std::snprintf(age, sizeof age, ", pose age when first read: median %lld us, max %lld us",
                          r.ages_us[r.ages_us.size() / 2], r.ages_us.back());
            figures += age;
        }
        figures += "\n[ measured ]   last pose read: " + r.last_pose + "\n";
        RecordProperty(std::string(r.key) + "_reads", int(r.reads));
    }
    std::printf("%s", figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Games, WineBitness, ::testing::Values(64, 32),
                         [](const ::testing::TestParamInfo<int>& i) { return "Bits" + std::to_string(i.param); });

} // namespace
