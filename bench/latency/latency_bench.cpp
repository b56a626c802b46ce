// Latency from the test driver handing a frame to the run loop until an application polling
// ovx_get_pose_full sees the pose of that frame.
//
// The application is this process, linked only with libovix. Its tracking server runs with
// the latency probe preloaded (through a small wrapper named by OVIX_SERVER_PATH): the probe
// is the driver's frame source, numbers the frames through their blob scores and stamps each
// hand-off with CLOCK_MONOTONIC in a shared file. The benchmark polls the pose without pause;
// for every new counter it reads the frame number back from points_s and takes the difference
// between its own clock and the frame's stamp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/latency/stamp_channel.h"
#include "client/ovlib.h"

namespace {

constexpr unsigned frames_wanted = 10000;
constexpr unsigned frame_interval_us = 1000;

uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A private HOME with the configuration, the stamp file and the server wrapper.
struct BenchWorld {
    std::string home;
    std::string stamps;
    ovx_bench::StampChannel* channel = nullptr;

    BenchWorld() {
        std::string tmpl = "/tmp/ovix-latency-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr)
            return;
        home = tmpl;
        std::filesystem::create_directories(home + "/.config/ovix");
        std::ofstream(home + "/.config/ovix/ovix1.conf")
            << "[Global]\nInput = \"Testcam\"\nModel = \"TestCap\"\n\n"
               "[Testcam]\nCapture-device = \"Webcam\"\nCapture-device-id = \"latency\"\n\n"
               "[TestCap]\nModel-type = \"Cap\"\nActive = \"no\"\nCap-X = \"130\"\nCap-Y = \"80\"\n"
               "Cap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n";
        std::string wrapper = home + "/ovx_server1";
        std::ofstream(wrapper) << "#!/bin/sh\nLD_PRELOAD=" OVIX_BENCH_PROBE " exec " OVIX_BENCH_BUILD_DIR
                                  "/bin/ovx_server1 \"$@\"\n";
        std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
        stamps = home + "/stamps";
        int fd = open(stamps.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, sizeof(ovx_bench::StampChannel)) != 0)
            return;
        void* p = mmap(nullptr, sizeof(ovx_bench::StampChannel), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (p != MAP_FAILED)
            channel = static_cast<ovx_bench::StampChannel*>(p);
        setenv("HOME", home.c_str(), 1);
        setenv("OVIX_SERVER_PATH", wrapper.c_str(), 1);
        setenv("OVIX_LIB_DIR", OVIX_BENCH_BUILD_DIR "/lib/testdriver/", 1);
        setenv(ovx_bench::stamp_file_env, stamps.c_str(), 1);
        setenv(ovx_bench::interval_env, std::to_string(frame_interval_us).c_str(), 1);
        unsetenv("OVIX_TESTDRV_SCRIPT");
    }
    ~BenchWorld() {
        if (channel != nullptr)
            munmap(channel, sizeof(ovx_bench::StampChannel));
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

double percentile(std::vector<double>& v, double q) {
    size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

void BM_FrameToApplication(benchmark::State& state) {
    BenchWorld world;
    if (world.channel == nullptr || ovx_init(nullptr) != 0) {
        state.SkipWithError("could not set up the application and its server");
        return;
    }
    std::vector<double> latency_us;
    latency_us.reserve(frames_wanted);
    unsigned missed = 0;
    for (auto _ : state) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ovx_get_tracking_state() != RUNNING && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pose_t pose{};
        uint32_t last = 0;
        uint64_t last_frame = 0;
        while (latency_us.size() < frames_wanted && std::chrono::steady_clock::now() < give_up) {
            if (ovx_get_pose_full(&pose) != 0 || pose.counter == last)
                continue;
            uint64_t seen = now_ns();
            last = pose.counter;
            auto frame = static_cast<uint64_t>(pose.points_s[0]);
            if (frame == 0 || frame > world.channel->frames.load(std::memory_order_acquire))
                continue;
            if (last_frame != 0 && frame > last_frame + 1)
                missed += static_cast<unsigned>(frame - last_frame - 1);
            last_frame = frame;
            uint64_t handed = world.channel->handed_ns[frame % ovx_bench::stamp_slots];
            latency_us.push_back(static_cast<double>(seen - handed) / 1000.0);
        }
    }
    ovx_shutdown();
    if (latency_us.size() < frames_wanted) {
        state.SkipWithError("too few frames arrived");
        return;
    }
    state.counters["frames"] = static_cast<double>(latency_us.size());
    state.counters["missed_frames"] = missed;
    state.counters["median_us"] = percentile(latency_us, 0.5);
    state.counters["p99_us"] = percentile(latency_us, 0.99);
    state.counters["max_us"] = *std::max_element(latency_us.begin(), latency_us.end());
    state.counters["frame_period_us"] = frame_interval_us;
}

BENCHMARK(BM_FrameToApplication)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
