// What the rule for a face tracker's doubts costs a frame: the whole pipeline step
// (ovx_int_update_pose) on the same trajectory frames without a report (as TrackIR sends
// them), with a sure report (every frame goes through the gate and is published), and with an
// unsure one (the pose holds and no pose is computed). "published" is the share of frames that
// moved the pose.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "core/prefs/pref_global.h"
#include "core/prefs/prefs.h"
#include "core/tracking/tracking.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "testing/support/temp_home.h"

namespace {

constexpr unsigned frame_count = 256;

// The preferences are read from a configuration in a private HOME.
const ovx_test::TempHome private_home;

struct Frames {
    std::vector<std::array<blob_type, 3>> blobs;

    Frames() {
        private_home.write_config("[Global]\nModel = \"M\"\n\n[M]\nModel-type = \"Cap\"\nCap-X = \"130\"\n"
                                  "Cap-Y = \"80\"\nCap-Z = \"100\"\nHead-Y = \"160\"\nHead-Z = \"50\"\n");
        ovx_int_read_prefs(nullptr, true);
        ovx_int_announce_model_change();
        ovx_int_init_tracking();
        ovx_scene::scene s;
        s.model = ovx_scene::default_cap();
        s.reference.center = {0.0, -80.0, 800.0};
        for (unsigned i = 0; i < frame_count; ++i) {
            ovx_scene::projection pr = ovx_scene::project(s, ovx_scene::trajectory_frame(i));
            blobs.push_back({pr.blobs[0], pr.blobs[1], pr.blobs[2]});
        }
    }
};

Frames& frames() {
    static Frames f;
    return f;
}

// confidence below 0: no report.
void run(benchmark::State& state, float confidence) {
    Frames& f = frames();
    std::array<blob_type, 3> work{};
    frame_type frame{};
    frame.width = 640;
    frame.height = 480;
    frame.bloblist = {3, work.data()};
    pose_t pose{};
    ovx_int_tracking_get_pose(&pose);
    const uint32_t first = pose.counter;
    unsigned i = 0;
    long frames_run = 0;
    for (auto _ : state) {
        work = f.blobs[i];
        frame.bloblist.num_blobs = 3;
        frame.face.reported = confidence >= 0.0f ? 1 : 0;
        frame.face.confidence = confidence;
        benchmark::DoNotOptimize(ovx_int_update_pose(&frame));
        i = (i + 1) % frame_count;
        ++frames_run;
    }
    ovx_int_tracking_get_pose(&pose);
    state.counters["published"] = frames_run > 0 ? static_cast<double>(pose.counter - first) / frames_run : 0.0;
}

void BM_PipelineWithoutReport(benchmark::State& state) { run(state, -1.0f); }
void BM_PipelineSureFace(benchmark::State& state) { run(state, 0.9f); }
void BM_PipelineUnsureFace(benchmark::State& state) { run(state, 0.2f); }

BENCHMARK(BM_PipelineWithoutReport);
BENCHMARK(BM_PipelineSureFace);
BENCHMARK(BM_PipelineUnsureFace);

} // namespace

BENCHMARK_MAIN();
