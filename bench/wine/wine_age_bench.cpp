// How old a pose is when a Windows game under real Wine first sees it through NP_GetData: the
// part the Wine bridge adds after libovix has handed the pose over (bench/latency measures the
// camera-to-libovix part). A publisher here stands in for the bridge loop and writes a new
// pose into the bridge record every millisecond, stamping it as the bridge does; the TrackIR
// test game polls NP_GetData at its own frame rate (--poll-ms) and prints, for every new frame,
// the record's age at that moment. The bridge itself polls libovix every 250 us, which adds at
// most that much on top (reported as bridge_poll_us).
//
// Counters: median_us and p99_us of the age, frames seen. Run with the game polling every
// millisecond (a fast game) and every 16 ms (60 fps).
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

#include "bridge/bridge.h"
#include "bridge/record_file.h"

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
    state.counters["bridge_poll_us"] = double(ovx_bridge::BridgeOptions{}.poll_us);
}

BENCHMARK(BM_RecordAgeWhenTheGameSeesIt)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
