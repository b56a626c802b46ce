// Per-frame costs of the webcam drivers against what a user would write with OpenCV, on one
// thread:
//  - a YUYV infrared frame to blobs: libwc's conversion, threshold, stripes and blobs against
//    cv::cvtColor + cv::threshold + cv::findContours + cv::moments;
//  - face detection of libft while the face is tracked, against a whole-frame
//    detectMultiScale (and libft's own whole-frame search, what it does while the face is lost).
// Compare the ratios, not the times: the machines are shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "core/blobs/image.h"
#include "drivers/webcam/face_tracker.h"
#include "drivers/webcam/frame_convert.h"
#include "testing/scene/render.h"
#include "tests/webcam/face_scene.h"

namespace {

constexpr unsigned kThreshold = 140;
constexpr uint32_t kYuyv = 'Y' | 'U' << 8 | 'Y' << 16 | 'V' << 24;

// Three cap spots and a dim, uneven background below the threshold, packed as YUYV.
std::vector<uint8_t> ir_frame(int w, int h) {
    const double r = w / 160.0;
    const std::array<ovx_scene::Spot, 3> spots{{{-w / 8.0, h / 10.0, r, 255},
                                                {w / 8.0, h / 10.0, r, 250},
                                                {0.0, -h / 8.0, r, 240}}};
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    ovx_scene::render_spots(spots.data(), spots.size(), w, h, grey.data());
    std::vector<uint8_t> yuyv(grey.size() * 2);
    for (size_t k = 0; k < grey.size(); ++k) {
        const uint8_t background = static_cast<uint8_t>((k * 2654435761u >> 24) % 60);
        yuyv[2 * k] = std::max(grey[k], background);
        yuyv[2 * k + 1] = 128;
    }
    return yuyv;
}

void BM_Ovix_YuyvToBlobs(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const auto yuyv = ir_frame(w, h);
    std::vector<uint8_t> bw(static_cast<size_t>(w) * h);
    std::array<blob_type, 3> blobs{};
    ovx_int_prepare_for_processing(w, h);
    for (auto _ : state) {
        get_bw_image(kYuyv, yuyv.data(), yuyv.size(), w, h, kThreshold, bw.data());
        image_t img{w, h, bw.data(), 1.0f};
        bloblist_type list{3, blobs.data()};
        ovx_int_to_stripes(&img);
        ovx_int_stripes_to_blobs(3, &list, 4, 1024, &img);
        benchmark::DoNotOptimize(list.num_blobs);
        if (list.num_blobs != 3)
            state.SkipWithError("libwc did not find the three spots");
    }
    ovx_int_cleanup_after_processing();
    state.SetItemsProcessed(state.iterations());
}

// The conversion and threshold alone, the driver's own share of the path above.
void BM_Ovix_YuyvConvert(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const auto yuyv = ir_frame(w, h);
    std::vector<uint8_t> bw(static_cast<size_t>(w) * h);
    for (auto _ : state) {
        get_bw_image(kYuyv, yuyv.data(), yuyv.size(), w, h, kThreshold, bw.data());
        benchmark::DoNotOptimize(bw.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Lines padded to a 64-byte multiple plus 64 bytes, as cameras align them: converted line by line
// with the stride the device answers, against OpenCV's conversion of the same strided image.
constexpr size_t kPadding = 64;

std::vector<uint8_t> padded(const std::vector<uint8_t>& packed, int w, int h, size_t stride) {
    std::vector<uint8_t> out(stride * static_cast<size_t>(h), 0xFF);
    for (int y = 0; y < h; ++y)
        std::copy_n(packed.data() + static_cast<size_t>(y) * 2 * w, 2 * static_cast<size_t>(w),
                    out.data() + static_cast<size_t>(y) * stride);
    return out;
}

void BM_Ovix_YuyvConvertPadded(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const size_t stride = (2 * static_cast<size_t>(w) + 63) / 64 * 64 + kPadding;
    const auto frame = padded(ir_frame(w, h), w, h, stride);
    std::vector<uint8_t> bw(static_cast<size_t>(w) * h);
    for (auto _ : state) {
        get_bw_image_lines(kYuyv, frame.data(), frame.size(), stride, w, h, kThreshold, bw.data());
        benchmark::DoNotOptimize(bw.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OpenCV_YuyvConvertPadded(benchmark::State& state) {
    cv::setNumThreads(1);
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const size_t stride = (2 * static_cast<size_t>(w) + 63) / 64 * 64 + kPadding;
    auto frame = padded(ir_frame(w, h), w, h, stride);
    const cv::Mat strided(h, w, CV_8UC2, frame.data(), stride);
    cv::Mat grey;
    cv::Mat lit;
    for (auto _ : state) {
        cv::cvtColor(strided, grey, cv::COLOR_YUV2GRAY_YUYV);
        cv::threshold(grey, lit, kThreshold, 255, cv::THRESH_TOZERO);
        benchmark::DoNotOptimize(lit.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OpenCV_YuyvToBlobs(benchmark::State& state) {
    cv::setNumThreads(1);
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    auto yuyv = ir_frame(w, h);
    const cv::Mat packed(h, w, CV_8UC2, yuyv.data());
    cv::Mat grey;
    cv::Mat lit;
    std::vector<std::vector<cv::Point>> contours;
    for (auto _ : state) {
        cv::cvtColor(packed, grey, cv::COLOR_YUV2GRAY_YUYV);
        cv::threshold(grey, lit, kThreshold, 255, cv::THRESH_TOZERO);
        cv::findContours(lit, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        for (const auto& c : contours) {
            const cv::Moments m = cv::moments(c);
            benchmark::DoNotOptimize(m.m00 > 0 ? m.m10 / m.m00 : 0.0);
        }
        if (contours.size() != 3)
            state.SkipWithError("OpenCV did not find the three spots");
    }
    state.SetItemsProcessed(state.iterations());
}

// The photo drifts a few pixels from frame to frame, as a user's head does; the face is about
// 100 pixels wide, a user some 80 cm from a 640 x 480 webcam. With `noise` each frame carries
// a webcam's sensor noise, as natural footage does: a search that only just finds the face on
// clean frames misses some of these.
std::vector<std::vector<uint8_t>> face_frames(bool noise = false) {
    wc_test::FacePhoto photo;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 32; ++i) {
        frames.push_back(photo.render({100 + 3 * (i % 8), 2 * (i % 5), 1.5}));
        if (noise)
            wc_test::add_sensor_noise(frames.back().data(), 640, 480, static_cast<unsigned>(i + 1), 3.0f);
    }
    return frames;
}

// Per frame while the face is tracked. Besides the time: "misses", the share of frames
// without a face, and "whole", the share of frames that needed a search of the whole frame
// (a miss in the region, or the once-a-second check), each costing a whole-frame search.
void BM_Libft_FaceTracked(benchmark::State& state) {
    cv::setNumThreads(1);
    const auto frames = face_frames(state.range(1) != 0);
    ovx_face::FaceTracker tracker;
    if (!tracker.load(OVIX_FACE_CASCADE)) {
        state.SkipWithError("cascade not readable");
        return;
    }
    tracker.configure({static_cast<int>(state.range(0)), 0.1f});
    ovx_face::FaceBox box;
    tracker.detect(frames[0].data(), 640, 480, &box); // the track's start is not counted
    const unsigned long whole_before = tracker.whole_searches();
    size_t i = 1;
    double misses = 0;
    for (auto _ : state) {
        if (!tracker.detect(frames[i++ % frames.size()].data(), 640, 480, &box))
            ++misses;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["misses"] = misses / n;
    state.counters["whole"] = static_cast<double>(tracker.whole_searches() - whole_before) / n;
    state.SetItemsProcessed(state.iterations());
}

void BM_Libft_FaceWholeFrame(benchmark::State& state) {
    cv::setNumThreads(1);
    const auto frames = face_frames();
    ovx_face::FaceTracker tracker;
    if (!tracker.load(OVIX_FACE_CASCADE)) {
        state.SkipWithError("cascade not readable");
        return;
    }
    ovx_face::FaceBox box;
    size_t i = 0;
    for (auto _ : state) {
        tracker.reset(); // as when the face was lost
        benchmark::DoNotOptimize(tracker.detect(frames[i++ % frames.size()].data(), 640, 480, &box));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OpenCV_DetectMultiScale(benchmark::State& state) {
    cv::setNumThreads(1);
    const auto frames = face_frames();
    cv::CascadeClassifier cascade;
    if (!cascade.load(OVIX_FACE_CASCADE)) {
        state.SkipWithError("cascade not readable");
        return;
    }
    std::vector<cv::Rect> faces;
    size_t i = 0;
    for (auto _ : state) {
        auto& f = frames[i++ % frames.size()];
        const cv::Mat frame(480, 640, CV_8UC1, const_cast<uint8_t*>(f.data()));
        cascade.detectMultiScale(frame, faces, 1.1, 3, 0, cv::Size(40, 40));
        benchmark::DoNotOptimize(faces.size());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ovix_YuyvToBlobs)->Args({640, 480})->Args({1280, 720});
BENCHMARK(BM_Ovix_YuyvConvert)->Args({640, 480})->Args({1280, 720});
BENCHMARK(BM_OpenCV_YuyvToBlobs)->Args({640, 480})->Args({1280, 720});
BENCHMARK(BM_Ovix_YuyvConvertPadded)->Args({640, 480})->Args({1280, 720});
BENCHMARK(BM_OpenCV_YuyvConvertPadded)->Args({640, 480})->Args({1280, 720});
// Optimisation level, and clean (0) or natural (1) frames.
BENCHMARK(BM_Libft_FaceTracked)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_Libft_FaceWholeFrame);
BENCHMARK(BM_OpenCV_DetectMultiScale);

} // namespace

BENCHMARK_MAIN();
