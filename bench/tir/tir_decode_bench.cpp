// Frame streams of the TIR5 (8-byte records), the SmartNav4 (4-byte records) and the TIR4
// (4-byte records in 62-byte packets) decoded into blobs, one frame per iteration: a cap
// moving along the scene trajectory, 120 frames in a loop. Throughput is in frames per second
// of one core; a camera sends 120. For comparison, the same spots as a 640 x 480 bitmap through
// OpenCV's threshold and connected components, what one would use without the camera's stripes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/blobs/image.h"
#include "drivers/tir/replay/stimuli_writer.h"
#include "drivers/tir/tir_img.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"

#ifdef OVIX_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr unsigned kFrames = 120;

// Projects the cap at successive trajectory steps through a camera with the model's own sensor
// size. A frame gets one spot per projected blob, so it may hold fewer than three.
std::vector<std::vector<ovx::replay::spot>> trajectory_spots(dev_found model) {
    const ovx::replay::geometry g = ovx::replay::model_geometry(model);
    ovx_scene::scene s;
    // The focal length grows with the sensor width to keep the horizontal field of view equal
    // across models: 640 pixels wide gives 1000, 1024 would give 1600.
    s.camera = {g.width, g.height, 1000.0 * g.width / 640.0};
    s.model = ovx_scene::default_cap();
    s.reference.center = {0.0, -160.0, 700.0};
    std::vector<std::vector<ovx::replay::spot>> frames;
    for (unsigned n = 0; n < kFrames; ++n) {
        const auto p = ovx_scene::project(s, ovx_scene::trajectory_frame(n));
        std::vector<ovx::replay::spot> spots;
        for (unsigned i = 0; i < p.count; ++i)
            spots.push_back({p.blobs[i].x, p.blobs[i].y, 3.5, 255});
        frames.push_back(spots);
    }
    return frames;
}

// Encodes the whole loop up front, so rendering and encoding stay out of the timed part. The
// counter rises by one per frame across the stream.
std::vector<std::vector<uint8_t>> transfers(dev_found model) {
    const ovx::replay::geometry g = ovx::replay::model_geometry(model);
    const bool weighted = model == TIR5;
    std::vector<std::vector<uint8_t>> out;
    unsigned counter = 0;
    for (const auto& spots : trajectory_spots(model))
        out.push_back(ovx::replay::encode_frame(model, ovx::replay::render_runs(spots, g, weighted), counter++));
    return out;
}

void decode_stream(benchmark::State& state, dev_found model) {
    const auto stream = transfers(model);
    const ovx::replay::geometry g = ovx::replay::model_geometry(model);
    // The pixel pointer is null because the blobs are built from decoded stripes, not from a
    // bitmap.
    image_t img{static_cast<int>(g.width), static_cast<int>(g.height), nullptr, static_cast<float>(g.hf)};
    ovx_int_prepare_for_processing(img.w, img.h);
    ovx::tir::reset_decoder();
    // process_packet takes no image argument: the decoder works on the one set here, so img must
    // outlive the loop.
    ovx::tir::set_decoder_target(model, &img);
    blob_type blobs[3];
    bloblist_type bl{3, blobs};
    std::size_t i = 0;
    unsigned found = 0;
    for (auto _ : state) {
        const auto& t = stream[i];
        i = (i + 1) % stream.size();
        std::size_t ptr = 0;
        // process_packet moves ptr through the transfer, and the loop ends only once ptr reaches
        // its size. A true result triggers the blob extraction.
        while (ptr < t.size())
            if (ovx::tir::process_packet(t.data(), &ptr, t.size()))
                ovx_int_stripes_to_blobs(3, &bl, 1, 1000, &img);
        found += bl.num_blobs;
        benchmark::DoNotOptimize(bl.blobs[0].x);
    }
    ovx_int_cleanup_after_processing();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // Shows that the timed work really yields blobs: 240 iterations with three blobs each give 720
    // / 240 = 3.
    state.counters["blobs_per_frame"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_DecodeTir5(benchmark::State& state) { decode_stream(state, TIR5); }
void BM_DecodeSmartNav4(benchmark::State& state) { decode_stream(state, SMARTNAV4); }
void BM_DecodeTir4(benchmark::State& state) { decode_stream(state, TIR4); }
BENCHMARK(BM_DecodeTir5);
BENCHMARK(BM_DecodeSmartNav4);
BENCHMARK(BM_DecodeTir4);

#ifdef OVIX_BENCH_OPENCV
void BM_OpenCvComponentsOnBitmap(benchmark::State& state) {
    std::vector<cv::Mat> frames;
    for (const auto& spots : trajectory_spots(TIR5)) {
        cv::Mat m(480, 640, CV_8UC1, cv::Scalar(0));
        // Spots are measured from the image centre with both axes reversed: one at (100, 50) is
        // drawn around (219.5, 189.5), rounded to whole pixels.
        for (const auto& s : spots)
            cv::circle(m, cv::Point2d(319.5 - s.x, 239.5 - s.y), 3, cv::Scalar(255), cv::FILLED);
        frames.push_back(m);
    }
    // Declared outside the loop so that OpenCV can reuse the buffers from one iteration to the
    // next.
    cv::Mat bin, labels, stats, centroids;
    std::size_t i = 0;
    for (auto _ : state) {
        cv::threshold(frames[i], bin, 140, 255, cv::THRESH_BINARY);
        // The count includes the background as label 0, so three separate spots give 4.
        const int n = cv::connectedComponentsWithStats(bin, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
        i = (i + 1) % frames.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_OpenCvComponentsOnBitmap);
#endif

} // namespace

BENCHMARK_MAIN();
