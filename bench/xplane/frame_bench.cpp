// The plug-in must never hold up the simulator's frame. Each benchmark runs simulator frames in
// the simulated host with the plug-in, the real libovix and a real (or stand-in) server, and
// reports the mean, the 99.9th percentile and the longest flight-loop call, and how many took
// over 1 ms; the goal is that none does.
//   Starting: the server program never takes over the shared record (a stand-in that sleeps):
//             every frame asks the tracking state.
//   Tracking: head tracking on with the real server and the scripted camera: every frame reads
//             a pose and writes the head datarefs.
//   Died:     as Tracking, after the server was killed: every frame meets the dead server.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/capture/cal.h"
#include "testing/scene/projection.h"
#include "testing/support/temp_home.h"
#include "testing/xplane_host/xplane_host.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string build_dir = OVIX_BUILD_DIR_TEXT;

enum class Scenario { starting, tracking, died };

void write_program(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << '\n';
    chmod(path.c_str(), 0700);
}

class World {
  public:
    explicit World(Scenario scenario) {
        home_.write_config("[Global]\nInput = \"Testcam\"\nModel = \"TestCap\"\n"
                           "PREFIX = \"" + build_dir + "/bin\"\n"
                           "\n[Testcam]\nCapture-device = \"Webcam\"\nCapture-device-id = \"testcam0\"\n"
                           "\n[TestCap]\nModel-type = \"Cap\"\nActive = \"no\"\nCap-X = \"130\"\n"
                           "Cap-Y = \"80\"\nCap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n");
        std::string script = home_.path() + "/camera.script";
        {
            // The cap at the centre, then turned a little, repeated at 200 frames per second.
            std::ofstream out(script);
            out << "interval 5000\n";
            ovx_scene::scene s;
            s.model = ovx_scene::make_cap(130, 80, 100, 160, 50);
            for (double yaw : {0.0, 5.0, 10.0, 5.0}) {
                ovx_scene::projection pr = ovx_scene::project(s, {0.0, yaw, 0.0, 0.0, 0.0, 0.0});
                out << "frame 640 480";
                for (unsigned i = 0; i < pr.count; ++i)
                    out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
                out << '\n';
            }
            out << "repeat\n";
        }
        std::string server = home_.path() + "/server";
        pid_file_ = home_.path() + "/server.pid";
        if (scenario == Scenario::starting)
            write_program(server, "exec sleep 60");
        else
            write_program(server, "echo $$ > '" + pid_file_ + "'\nexec '" + build_dir + "/bin/ovx_server1' \"$@\"");
        setenv("OVIX_SERVER_PATH", server.c_str(), 1);
        setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
        setenv("OVIX_LIB_DIR", (build_dir + "/lib/testdriver/").c_str(), 1);
        setenv("OVIX_LIBS", (build_dir + "/lib/libovix.so.0").c_str(), 1);

        host_.reset();
        host_.add_view_datarefs();
        ok_ = host_.load(XOVIX_PLUGIN) == 1;
        if (!ok_ || scenario == Scenario::starting)
            return;
        void* client = dlopen((build_dir + "/lib/libovix.so.0").c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto state = client != nullptr
                         ? reinterpret_cast<ovx_state_type (*)()>(dlsym(client, "ovx_get_tracking_state"))
                         : nullptr;
        auto limit = Clock::now() + std::chrono::seconds(15);
        while (state != nullptr && state() != PAUSED && Clock::now() < limit) {
            host_.run_frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ok_ = state != nullptr && state() == PAUSED;
        if (client != nullptr)
            dlclose(client);
        host_.press_key(0x77);
        if (scenario == Scenario::died) {
            pid_t pid = 0;
            std::ifstream(pid_file_) >> pid;
            ok_ = ok_ && pid > 0 && kill(pid, SIGKILL) == 0;
        }
    }
    ~World() {
        host_.reset();
        unsetenv("OVIX_SERVER_PATH");
        unsetenv("OVIX_LIBS");
    }
    bool ok() const { return ok_; }
    ovx_xphost::Host& host() { return host_; }

  private:
    ovx_test::TempHome home_;
    ovx_xphost::Host& host_ = ovx_xphost::Host::instance();
    std::string pid_file_;
    bool ok_ = false;
};

double thread_cpu_us() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void BM_FlightLoop(benchmark::State& state, Scenario scenario) {
    World world(scenario);
    if (!world.ok()) {
        state.SkipWithError("the plug-in or the tracking chain did not come up");
        return;
    }
    std::vector<double> wall_us;
    wall_us.reserve(static_cast<std::size_t>(state.max_iterations));
    double longest_cpu = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        double c0 = thread_cpu_us();
        world.host().run_frames(1);
        longest_cpu = std::max(longest_cpu, thread_cpu_us() - c0);
        wall_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // On a loaded machine the longest wall time is mostly preemption; the 99.9th percentile and
    // the longest CPU time tell the plug-in's own cost apart from it.
    std::sort(wall_us.begin(), wall_us.end());
    state.counters["longest_us"] = wall_us.back();
    state.counters["p999_us"] = wall_us[wall_us.size() * 999 / 1000];
    state.counters["longest_cpu_us"] = longest_cpu;
    state.counters["over_1ms"] =
        static_cast<double>(wall_us.end() - std::upper_bound(wall_us.begin(), wall_us.end(), 1000.0));
    state.counters["head_writes"] =
        static_cast<double>(world.host().dataref("sim/graphics/view/pilots_head_psi")->writes);
}

BENCHMARK_CAPTURE(BM_FlightLoop, Starting, Scenario::starting)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FlightLoop, Tracking, Scenario::tracking)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FlightLoop, Died, Scenario::died)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
