// How long a pose takes from the record the client library reads to each output's peer: the
// UDP packet at a loopback receiver, the Wine bridge record readable by a game (read as the DLLs
// read it: by copy, sequence words checked), the UDP packet of a sender that shares another
// process's tracker (through the share socket: the hop a second output adds), and the virtual
// joystick's report as a game reading its event node gets it (through the libevdev double,
// which stamps each report when SYN_REPORT delivers it; these machines have no uinput, so
// the kernel's own hop from uinput to the event node is not in the figure).
//
// The record is a pose in memory that a stand-in tracker moves at irregular moments (1 to 3 ms
// apart, so poses meet the loop's 1 ms poll at every phase), stamped with the time it became
// visible; the loop reads it through a PoseSource exactly as it reads libovix's. What libovix
// itself adds before that (frame to record) is bench/latency's; the camera to a game under real
// Wine is bench/wine's.
//
// Counters: median_us and p99_us of the time from the record to the peer, poses measured.
// Each benchmark runs a fixed number of poses; wall time per iteration means nothing here.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "outputs/joystick/joystick_output.h"
#include "outputs/loop/output_loop.h"
#include "outputs/share/share_host.h"
#include "outputs/share/share_source.h"
#include "outputs/udp/udp_output.h"
#include "outputs/udp/udp_packet.h"
#include "outputs/wine/record/record_reader.h"
#include "outputs/wine/wine_output.h"
#include "testing/fakeevdev/fake_uinput.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The client record: the latest pose and when each counter became visible.
struct Record {
    std::mutex mutex;
    pose_t pose{};
    static constexpr std::size_t slots = 1u << 16;
    std::vector<int64_t> visible_ns = std::vector<int64_t>(slots, 0);

    // A new pose whose yaw carries its counter, so a peer that gets only the six numbers (UDP)
    // still tells which pose it got.
    void publish(uint32_t counter) {
        std::lock_guard<std::mutex> lock(mutex);
        pose.counter = counter;
        pose.yaw = float(counter);
        visible_ns[counter % slots] = now_ns();
    }
    ovx_outputs::PoseSource source() {
        ovx_outputs::PoseSource s;
        s.init = [](const char*) { return 0; };
        s.get_pose_full = [this](pose_t* p) {
            std::lock_guard<std::mutex> lock(mutex);
            *p = pose;
            return 0;
        };
        s.state = [] { return int(ovx_outputs::TrackerState::running); };
        s.recentre = [] {};
        s.shutdown = [] {};
        s.reason = [] { return std::string(); };
        return s;
    }
};

struct Loop {
    std::atomic<bool> stop{false};
    std::thread thread;
    void run(ovx_outputs::LoopOptions options, ovx_outputs::PoseSource source,
             std::vector<ovx_outputs::Output*> outputs) {
        thread = std::thread([this, options, source, outputs] {
            ovx_outputs::run_outputs(options, source, outputs, stop, [](const std::string&) {});
        });
    }
    ~Loop() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

void report(benchmark::State& state, const std::vector<double>& us) {
    state.counters["median_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["poses"] = double(us.size());
}

ovx_outputs::LoopOptions no_centre() {
    ovx_outputs::LoopOptions o;
    o.centre_first = false; // every pose counts, from the first
    return o;
}

struct UdpReceiver {
    int fd = -1;
    int port = 0;
    UdpReceiver() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~UdpReceiver() { close(fd); }
    // The counter of the next packet, or 0 after 1 s without one.
    uint32_t next() {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1)
            return 0;
        ovx_outputs::udp_packet packet{};
        if (recv(fd, packet.data(), packet.size(), 0) != ssize_t(packet.size()))
            return 0;
        return uint32_t(ovx_outputs::decode_udp_pose(packet)[3]);
    }
};

// Publishes poses at irregular moments and measures each one's arrival at the peer.
template <typename Arrival> void measure(benchmark::State& state, Record& record, Arrival arrival) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gap_us(1000, 3000);
    std::vector<double> us;
    uint32_t counter = 0;
    for (auto _ : state) {
        record.publish(++counter);
        const uint32_t got = arrival(counter);
        if (got == counter)
            us.push_back(double(now_ns() - record.visible_ns[got % Record::slots]) / 1000.0);
        std::this_thread::sleep_for(std::chrono::microseconds(gap_us(rng)));
    }
    report(state, us);
}

void BM_RecordToUdp(benchmark::State& state) {
    Record record;
    UdpReceiver rx;
    ovx_outputs::UdpOutput udp("127.0.0.1", rx.port, {});
    Loop loop;
    loop.run(no_centre(), record.source(), {&udp});
    measure(state, record, [&](uint32_t want) {
        uint32_t got = 0;
        while ((got = rx.next()) != 0 && got < want) {
        }
        return got;
    });
}

void BM_RecordToWine(benchmark::State& state) {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("ovix-outputs-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    Record record;
    ovx_outputs::WineOutput::Options o;
    o.record_path = dir + "/wine-record";
    ovx_outputs::WineOutput wine(o, {});
    {
        Loop loop;
        loop.run(no_centre(), record.source(), {&wine});
        int fd = -1;
        const auto until = Clock::now() + std::chrono::seconds(5);
        while ((fd = ::open(o.record_path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 &&
               Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ovx_record_io io{&fd,
                         [](void* ctx, uint32_t offset, void* buf, uint32_t len) {
                             return pread(*static_cast<int*>(ctx), buf, len, off_t(offset)) ==
                                            ssize_t(len)
                                        ? 1
                                        : 0;
                         },
                         nullptr};
        // A game that polls without pause: the moment the pose is first readable.
        measure(state, record, [&](uint32_t want) {
            const auto give_up = Clock::now() + std::chrono::seconds(1);
            ovx_wine_record r{};
            while (Clock::now() < give_up)
                if (ovx_wine_read_io(&io, &r) == OVX_READ_OK && r.pose_counter >= want)
                    return r.pose_counter;
            return 0u;
        });
        close(fd);
    }
    std::filesystem::remove_all(dir);
}

void BM_RecordToUdpThroughTheShare(benchmark::State& state) {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("ovix-share-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Record record;
    UdpReceiver rx;
    ovx_outputs::ShareHost share(dir + "/share.sock", "Default", "bench", {});
    Loop host;
    host.run(no_centre(), record.source(), {&share});
    int fd = -1;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while ((fd = ovx_outputs::connect_share(dir + "/share.sock")) < 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto link = std::make_shared<ovx_outputs::ShareLink>();
    link->fd = fd;
    {
        ovx_outputs::UdpOutput udp("127.0.0.1", rx.port, {});
        Loop client;
        client.run(no_centre(), ovx_outputs::share_source(link, {}), {&udp});
        measure(state, record, [&](uint32_t want) {
            uint32_t got = 0;
            while ((got = rx.next()) != 0 && got < want) {
            }
            return got;
        });
    }
    std::filesystem::remove_all(dir);
}

// The joystick reports a pose's yaw as X: with this limit every counter (the yaw) gives its own
// X, from which the report tells the pose it carries.
constexpr float joystick_yaw_limit = 3000.0f;

void BM_RecordToJoystick(benchmark::State& state) {
    namespace fake = ovx_fakeevdev::uinput;
    fake::reset();
    Record record;
    ovx_outputs::ProfileLimits limits{};
    for (ovx_outputs::AxisLimits& l : limits)
        l = {joystick_yaw_limit, joystick_yaw_limit};
    ovx_outputs::JoystickOutput joystick(limits);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gap_us(1000, 3000);
    uint32_t counter = 0;
    {
        Loop loop;
        loop.run(no_centre(), record.source(), {&joystick});
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (fake::devices().empty() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (auto _ : state) {
            record.publish(++counter);
            std::this_thread::sleep_for(std::chrono::microseconds(gap_us(rng)));
        }
    }
    // Each report's X names its pose; the report's own stamp is when a game could read it.
    std::vector<double> us;
    for (const fake::Device& d : fake::devices())
        for (const fake::Report& r : d.reports) {
            const auto x = r.abs.find(ABS_X);
            if (x == r.abs.end() || x->second == 0)
                continue;
            const auto c = uint32_t(std::lround(std::abs(x->second) * joystick_yaw_limit /
                                                ovx_outputs::joystick_axis_max));
            if (c == 0 || c > counter)
                continue;
            us.push_back(double(r.time_ns - record.visible_ns[c % Record::slots]) / 1000.0);
        }
    report(state, us);
}

} // namespace

BENCHMARK(BM_RecordToUdp)->Iterations(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordToWine)->Iterations(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordToUdpThroughTheShare)
    ->Iterations(1500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RecordToJoystick)->Iterations(1500)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
