// The landmark tracker per 640 x 480 frame on one core, beside the cascade tracker it replaces
// and a whole-frame cascade search, in the same run on the same frames: a rendered face (the
// astronaut photograph lifted into a mesh) nodding and turning a little, as a user at rest
// does. Compare the ratios: the machines are shared.
//
//   BM_LandmarkTracking   landmarks from the last frame's, pose, virtual cap (the frame path)
//                         of a face not learnt (Learn-face No: the generic face, its pose
//                         refined by the texture of the first frontal frame)
//   BM_LandmarkTrackingLearnt
//                         the same once the face is learnt from still frames
//   BM_TextureMatch       that refinement alone, from the landmarks' pose of each frame
//   BM_LandmarkRedetect   the same after forgetting the face: cascade search plus fits
//   BM_CascadeTracking    libft's cascade tracker following the face (one blob)
//   BM_CascadeWholeFrame  the cascade searching the whole frame (reduced scale) every frame
//
// Each tracking benchmark also times every frame on its own and reports the median ("p50_us")
// and the 99th percentile ("p99_us") of them: the periodic work (the cascade's check of the
// landmarks, the cascade tracker's whole-frame check) must not make some frames much later than
// the others, since a game sees the late ones as stutter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "core/prefs/landmark_prefs.h"
#include "drivers/webcam/face_tracker.h"
#include "drivers/webcam/landmarks/landmark_tracker.h"
#include "testing/face_render/face_render.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 32;

struct Fixture {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> rest; // the face still, looking into the camera
    std::unique_ptr<ovx_landmarks::LandmarkTracker> tracker;
    reflector_model_type cap{};
    std::string error;

    Fixture() {
        cv::setNumThreads(1); // one core, as the driver runs
        ovx_int_landmark_cap(&cap);
        tracker = std::make_unique<ovx_landmarks::LandmarkTracker>();
        tracker->set_learning(false);
        if (!tracker->load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error))
            return;
        const cv::Mat photo = ovx_face_render::load_grey(OVIX_FACE_PHOTO);
        if (photo.empty()) {
            error = "cannot read " OVIX_FACE_PHOTO;
            return;
        }
        const cv::Mat head = photo(cv::Rect(110, 0, 240, 260)).clone();
        tracker->configure(head.cols, head.rows, 60.0, cap);
        blob_type blobs[3];
        if (!tracker->process(head.data, head.cols, head.rows, blobs)) {
            error = "no face on the photograph";
            return;
        }
        const ovx_face_render::FaceMesh mesh(head, tracker->shape(), tracker->face(),
                                             {cap.hc[0], cap.hc[1], cap.hc[2]});
        // A 60-degree webcam, the face at 0.6 m: about 140 pixels across.
        const ovx_face_render::Camera cam{kWidth, kHeight, 554.3};
        for (int i = 0; i < kFrames; ++i) {
            const double phase = 2 * M_PI * i / kFrames;
            const ovx_scene::head_pose pose{4 * std::sin(phase), 8 * std::sin(2 * phase), 2 * std::cos(phase),
                                            10 * std::cos(phase), 5 * std::sin(phase), 0};
            std::vector<uint8_t> frame(std::size_t{kWidth} * kHeight);
            mesh.render(cam, {0, -40, 600}, pose, 110, frame.data());
            ovx_face_render::add_noise(frame.data(), kWidth, kHeight, 2.0, static_cast<uint64_t>(i + 1));
            frames.push_back(std::move(frame));
        }
        for (int i = 0; i < 12; ++i) {
            std::vector<uint8_t> frame(std::size_t{kWidth} * kHeight);
            mesh.render(cam, {0, -40, 600}, {}, 110, frame.data());
            ovx_face_render::add_noise(frame.data(), kWidth, kHeight, 2.0, static_cast<uint64_t>(100 + i));
            rest.push_back(std::move(frame));
        }
        tracker->configure(kWidth, kHeight, 60.0, cap);
        tracker->reset();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool ready(benchmark::State& state) {
    if (!fixture().error.empty()) {
        state.SkipWithError(fixture().error.c_str());
        return false;
    }
    return true;
}

// The median and the 99th percentile of the frames' times, in microseconds.
void report_spread(benchmark::State& state, std::vector<double>& us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["p99_per_p50"] = at(0.99) / at(0.5);
}

template <class Step>
void timed(benchmark::State& state, std::vector<double>* us, Step step) {
    us->reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        us->push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    report_spread(state, *us);
}

void tracking(benchmark::State& state, ovx_landmarks::LandmarkTracker& tracker) {
    auto& f = fixture();
    blob_type blobs[3];
    std::size_t i = 0;
    unsigned lost = 0;
    std::vector<double> us;
    timed(state, &us, [&] {
        if (!tracker.process(f.frames[i].data(), kWidth, kHeight, blobs))
            ++lost;
        benchmark::DoNotOptimize(blobs);
        i = (i + 1) % f.frames.size();
    });
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["lost"] = lost;
    state.counters["searches"] = tracker.searches();
}

void BM_LandmarkTracking(benchmark::State& state) {
    if (!ready(state))
        return;
    fixture().tracker->reset();
    tracking(state, *fixture().tracker);
}
BENCHMARK(BM_LandmarkTracking)->Unit(benchmark::kMicrosecond)->Iterations(600);

// A tracker that learnt the face from the still frames; false with the reason in state.
bool learn(benchmark::State& state, ovx_landmarks::LandmarkTracker* learnt) {
    auto& f = fixture();
    std::string error;
    if (!learnt->load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    learnt->configure(kWidth, kHeight, 60.0, f.cap);
    blob_type blobs[3];
    for (const auto& frame : f.rest)
        learnt->process(frame.data(), kWidth, kHeight, blobs);
    if (!learnt->textured()) {
        state.SkipWithError("the still frames taught no face");
        return false;
    }
    return true;
}

void BM_LandmarkTrackingLearnt(benchmark::State& state) {
    ovx_landmarks::LandmarkTracker learnt;
    if (ready(state) && learn(state, &learnt))
        tracking(state, learnt);
}
BENCHMARK(BM_LandmarkTrackingLearnt)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_TextureMatch(benchmark::State& state) {
    ovx_landmarks::LandmarkTracker learnt;
    if (!ready(state) || !learn(state, &learnt))
        return;
    auto& f = fixture();
    // The template of the last still frame, and each frame's pose from its landmarks alone.
    ovx_landmarks::HeadPose solver = learnt.pose();
    cv::Matx33d r;
    cv::Vec3d t;
    ovx_landmarks::FaceTemplate texture;
    if (!solver.pose_of(learnt.shape(), &r, &t) ||
        !texture.build(f.rest.back().data(), kWidth, kHeight, solver.rigid_face(), r, t, solver.camera())) {
        state.SkipWithError("no template");
        return;
    }
    std::vector<std::pair<cv::Matx33d, cv::Vec3d>> starts;
    blob_type blobs[3];
    for (const auto& frame : f.frames) {
        learnt.process(frame.data(), kWidth, kHeight, blobs);
        solver.pose_of(learnt.shape(), &r, &t);
        starts.emplace_back(r, t);
    }
    std::size_t i = 0;
    unsigned refused = 0;
    for (auto _ : state) {
        r = starts[i].first;
        t = starts[i].second;
        if (!texture.align(f.frames[i].data(), kWidth, kHeight, &r, &t))
            ++refused;
        benchmark::DoNotOptimize(r);
        i = (i + 1) % f.frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["refused"] = refused;
    state.counters["texels"] = static_cast<double>(texture.size());
}
BENCHMARK(BM_TextureMatch)->Unit(benchmark::kMicrosecond);

void BM_LandmarkRedetect(benchmark::State& state) {
    if (!ready(state))
        return;
    auto& f = fixture();
    blob_type blobs[3];
    std::size_t i = 0;
    unsigned lost = 0;
    for (auto _ : state) {
        f.tracker->reset();
        if (!f.tracker->process(f.frames[i].data(), kWidth, kHeight, blobs))
            ++lost;
        benchmark::DoNotOptimize(blobs);
        i = (i + 1) % f.frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lost"] = lost;
}
BENCHMARK(BM_LandmarkRedetect)->Unit(benchmark::kMicrosecond);

void cascade(benchmark::State& state, bool whole) {
    if (!ready(state))
        return;
    auto& f = fixture();
    ovx_face::FaceTracker t;
    if (!t.load(OVIX_FACE_CASCADE)) {
        state.SkipWithError("cannot read the cascade");
        return;
    }
    t.configure({});
    ovx_face::FaceBox box;
    std::size_t i = 0;
    unsigned lost = 0;
    std::vector<double> us;
    timed(state, &us, [&] {
        if (whole)
            t.reset();
        if (!t.detect(f.frames[i].data(), kWidth, kHeight, &box))
            ++lost;
        benchmark::DoNotOptimize(box);
        i = (i + 1) % f.frames.size();
    });
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["lost"] = lost;
}

void BM_CascadeTracking(benchmark::State& state) { cascade(state, false); }
BENCHMARK(BM_CascadeTracking)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_CascadeWholeFrame(benchmark::State& state) { cascade(state, true); }
BENCHMARK(BM_CascadeWholeFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
