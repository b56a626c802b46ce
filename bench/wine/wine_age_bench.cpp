// How old a pose is when a Windows game under real Wine first sees it through NP_GetData: the
// part the Wine bridge adds after libovix has handed the pose over (bench/latency measures the
// camera-to-libovix part). A publisher here stands in for the bridge loop and writes a new
// pose into the bridge record every millisecond, stamping it as the bridge does; the TrackIR
// test game polls NP_GetData at its own frame rate (--poll-ms) and prints, for every new frame,
// the record's age at that moment. The bridge itself polls libovix once a period (1 ms by
// default), which adds at most that much on top (reported as bridge_poll_us).
//
// Counters: median_us and p99_us of the age, frames seen. Run with the game polling every
// millisecond (a fast game) and every 16 ms (60 fps).
//
// BM_CameraFrameToGame measures the whole way: the test driver hands frames to the run loop
// with the latency probe of bench/latency stamping each hand-off; the real bridge (the shared
// loop with the Wine output on libovix, in this process) publishes; the game prints when NP_GetData first showed each
// frame. Counters: libovix_* is the frame-to-libovix hand-off as the bridge saw it, game_* the
// frame to the game, added_* the difference of the medians and p99s; bridge_cpu_percent the
// bridge thread's CPU time over its run (of one core). Its argument is the bridge's poll period
// in microseconds: the old 250 against the 1000 it uses now.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "outputs/loop/output_loop.h"
#include "outputs/wine/wine_output.h"
#include "outputs/wine/record/record_file.h"
#ifdef OVIX_BENCH_PROBE
#include <filesystem>
#include <fstream>
#include <sys/mman.h>

#include "bench/latency/stamp_channel.h"
#include "client/ovlib.h"
#endif

namespace {

const std::string build = OVIX_BENCH_BUILD_DIR;

std::string quote(const std::string& s) { return "'" + s + "'"; }

// One booted prefix with ovix's DLLs, for the whole run.
struct World {
    std::string root, prefix, record, error;
    World() {
        char d[] = "/tmp/ovix-wine-bench-XXXXXX";
        if (mkdtemp(d) == nullptr) {
            error = "no temporary directory";
            return;
        }
        root = d;
        prefix = root + "/pfx";
        record = root + "/record";
        const std::string env = "env -u DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' WINEPREFIX=" + quote(prefix);
        if (std::system((env + " /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 && " + env +
                         " /usr/lib/wine/wineserver -w")
                            .c_str()) != 0) {
            error = "wineboot failed (is wine64 installed?)";
            return;
        }
        if (std::system(("OVIX_WINE_DIR=" + quote(build + "/share/ovix/wine") + " " + quote(build + "/bin/ovix") +
                         " wine setup --prefix " + quote(prefix) + " --record " + quote(record) + " >/dev/null")
                            .c_str()) != 0)
            error = "ovix wine setup failed (were the DLLs built?)";
    }
    ~World() {
        if (!root.empty())
            std::system(("WINEPREFIX=" + quote(prefix) + " /usr/lib/wine/wineserver -k >/dev/null 2>&1; rm -rf " +
                         quote(root))
                            .c_str());
    }
};

World& world() {
    static World w;
    return w;
}

void BM_RecordAgeWhenTheGameSeesIt(benchmark::State& state) {
    World& w = world();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const unsigned frames = 2000;
    const std::string poll_ms = std::to_string(state.range(0));
    std::vector<double> ages;
    for (auto _ : state) {
        ovx_bridge::RecordFile record;
        std::string error;
        if (!record.open(w.record, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::atomic<bool> stop{false};
        std::thread publisher([&] {
            ovx_bridge::Pose p{};
            for (uint32_t n = 1; !stop; ++n) {
                p.counter = n;
                p.yaw = float(n % 90);
                record.publish(p, OVX_WINE_RUNNING);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        int fds[2];
        if (pipe(fds) != 0)
            break;
        const pid_t game = fork();
        if (game == 0) {
            dup2(fds[1], STDOUT_FILENO);
            setenv("WINEPREFIX", w.prefix.c_str(), 1);
            setenv("WINEDEBUG", "-all", 1);
            setenv("OVIX_WINE_RECORD", w.record.c_str(), 1);
            unsetenv("DISPLAY");
            const std::string exe = build + "/wine-test/np_game64.exe", n = std::to_string(frames);
            execl("/usr/lib/wine/wine64", "wine64", exe.c_str(), "--frames", n.c_str(), "--seconds", "120", "--poll-ms",
                  poll_ms.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[512];
        // The first frames come while Wine is still settling: the first 100 are not counted.
        unsigned seen = 0;
        while (seen < frames && std::fgets(line, sizeof line, out) != nullptr) {
            const char* a = std::strstr(line, "age_us ");
            if (std::strncmp(line, "frame ", 6) != 0 || a == nullptr)
                continue;
            if (++seen > 100)
                ages.push_back(std::atof(a + 7));
        }
        stop = true;
        publisher.join();
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
        std::fclose(out);
    }
    if (ages.empty()) {
        state.SkipWithError("the game saw no frames");
        return;
    }
    std::sort(ages.begin(), ages.end());
    state.counters["median_us"] = ages[ages.size() / 2];
    state.counters["p99_us"] = ages[std::min(ages.size() - 1, ages.size() * 99 / 100)];
    state.counters["frames"] = double(ages.size());
    state.counters["bridge_poll_us"] = double(ovx_outputs::LoopOptions{}.poll_us);
}

BENCHMARK(BM_RecordAgeWhenTheGameSeesIt)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef OVIX_BENCH_PROBE
uint64_t mono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1)))];
}

void BM_CameraFrameToGame(benchmark::State& state) {
    World& w = world();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    // A private HOME with the test camera's configuration and the server wrapper that preloads
    // the probe, as bench/latency has it.
    const std::string home = w.root + "/home", stamps = home + "/stamps", wrapper = home + "/ovx_server1";
    std::filesystem::create_directories(home + "/.config/ovix");
    std::ofstream(home + "/.config/ovix/ovix1.conf")
        << "[Global]\nInput = \"Testcam\"\nModel = \"TestCap\"\n\n"
           "[Testcam]\nCapture-device = \"Webcam\"\nCapture-device-id = \"latency\"\n\n"
           "[TestCap]\nModel-type = \"Cap\"\nActive = \"no\"\nCap-X = \"130\"\nCap-Y = \"80\"\n"
           "Cap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n";
    std::ofstream(wrapper) << "#!/bin/sh\nLD_PRELOAD=" OVIX_BENCH_PROBE " exec " OVIX_BENCH_BUILD_DIR
                              "/bin/ovx_server1 \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    const int fd = open(stamps.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(ovx_bench::StampChannel)) != 0) {
        state.SkipWithError("no stamp file");
        return;
    }
    void* map = mmap(nullptr, sizeof(ovx_bench::StampChannel), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        state.SkipWithError("no stamp file");
        return;
    }
    auto* channel = static_cast<ovx_bench::StampChannel*>(map);
    setenv("HOME", home.c_str(), 1);
    setenv("OVIX_SERVER_PATH", wrapper.c_str(), 1);
    setenv("OVIX_LIB_DIR", OVIX_BENCH_BUILD_DIR "/lib/testdriver/", 1);
    setenv(ovx_bench::stamp_file_env, stamps.c_str(), 1);
    setenv(ovx_bench::interval_env, "1000", 1);
    unsetenv("OVIX_TESTDRV_SCRIPT");

    // The bridge's own source, noting for each pose counter the probe's frame number and how
    // long after its hand-off libovix showed it.
    constexpr unsigned slots = 1u << 15;
    static std::atomic<uint32_t> frame_of_counter[slots];
    for (auto& f : frame_of_counter) // an earlier run's counters mean nothing to this one
        f.store(0, std::memory_order_relaxed);
    std::vector<double> libovix_us;
    libovix_us.reserve(20000);
    uint32_t last_counter = 0;
    ovx_outputs::PoseSource source = ovx_outputs::libovix_source();
    auto get = source.get_pose_full;
    source.get_pose_full = [&](pose_t* p) {
        const int rc = get(p);
        if (rc == 0 && p->counter != last_counter) {
            last_counter = p->counter;
            const auto frame = uint64_t(p->points_s[0]);
            if (frame != 0 && frame <= channel->frames.load(std::memory_order_acquire)) {
                frame_of_counter[p->counter % slots].store(uint32_t(frame), std::memory_order_release);
                libovix_us.push_back(double(mono_ns() - channel->handed_ns[frame % ovx_bench::stamp_slots]) / 1000.0);
            }
        }
        return rc;
    };
    std::atomic<bool> stop{false};
    ovx_outputs::LoopOptions options;
    options.poll_us = unsigned(state.range(0));
    ovx_outputs::WineOutput::Options wine_options;
    wine_options.record_path = w.record;
    double bridge_cpu_s = 0, bridge_wall_s = 0;
    std::thread bridge([&] {
        const auto started = std::chrono::steady_clock::now();
        ovx_outputs::WineOutput wine(wine_options, {});
        ovx_outputs::run_outputs(options, source, {&wine}, stop, [](const std::string&) {});
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        bridge_cpu_s = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
        bridge_wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    });

    std::vector<double> game_us;
    const uint64_t realtime_minus_mono = ovx_bridge::realtime_ns() - mono_ns();
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0)
            break;
        const pid_t game = fork();
        if (game == 0) {
            dup2(fds[1], STDOUT_FILENO);
            setenv("WINEPREFIX", w.prefix.c_str(), 1);
            setenv("WINEDEBUG", "-all", 1);
            setenv("OVIX_WINE_RECORD", w.record.c_str(), 1);
            unsetenv("DISPLAY");
            const std::string exe = build + "/wine-test/np_game64.exe";
            execl("/usr/lib/wine/wine64", "wine64", exe.c_str(), "--frames", "5000", "--seconds", "120", "--poll-ms", "1",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[512];
        unsigned seen = 0;
        while (seen < 5000 && std::fgets(line, sizeof line, out) != nullptr) {
            unsigned frame = 0;
            unsigned long long seen_ns = 0;
            const char* t = std::strstr(line, "seen_ns ");
            if (std::sscanf(line, "frame %u", &frame) != 1 || t == nullptr || std::sscanf(t, "seen_ns %llu", &seen_ns) != 1)
                continue;
            // Within this run the pose counter stays below the TrackIR wrap: counter = frame - 1.
            const uint32_t probe_frame = frame_of_counter[(frame - 1) % slots].load(std::memory_order_acquire);
            if (++seen <= 200 || probe_frame == 0)
                continue; // Wine still settling
            const uint64_t handed = channel->handed_ns[probe_frame % ovx_bench::stamp_slots] + realtime_minus_mono;
            game_us.push_back(double(int64_t(seen_ns - handed)) / 1000.0);
        }
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
        std::fclose(out);
    }
    stop = true;
    bridge.join();
    munmap(map, sizeof(ovx_bench::StampChannel));
    if (game_us.size() < 1000 || libovix_us.size() < 1000) {
        state.SkipWithError("too few frames came through");
        return;
    }
    const double lm = percentile(libovix_us, 0.5), lp = percentile(libovix_us, 0.99);
    const double gm = percentile(game_us, 0.5), gp = percentile(game_us, 0.99);
    state.counters["libovix_median_us"] = lm;
    state.counters["libovix_p99_us"] = lp;
    state.counters["game_median_us"] = gm;
    state.counters["game_p99_us"] = gp;
    state.counters["added_median_us"] = gm - lm;
    state.counters["added_p99_us"] = gp - lp;
    state.counters["frames"] = double(game_us.size());
    state.counters["bridge_poll_us"] = double(options.poll_us);
    state.counters["bridge_cpu_percent"] = bridge_wall_s > 0 ? 100.0 * bridge_cpu_s / bridge_wall_s : 0.0;
}

BENCHMARK(BM_CameraFrameToGame)->Arg(250)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
