// Blob extraction of infrared frames holding three spots (a cap's reflectors), with and without
// scattered hot pixels, at three frame sizes: ovix's stripe scan and region joining against
// OpenCV's two usual routes on the same frames, OpenCV on one thread.
//
// Before anything is timed every route must find the same three centres; otherwise the program
// stops with an error, since timing different answers would mean nothing.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/blobs/image.h"
#include "testing/scene/render.h"

namespace {

constexpr int min_blob_pixels = 4; // drops the one-pixel hot pixels on every route
// The upper limit, 1048576 pixels, is passed only to ovix; the two OpenCV routes apply the minimum
// alone.
constexpr int max_blob_pixels = 1 << 20;
// Ours weighs pixels by grey value, OpenCV counts them; on round spots both land on the centre,
// up to the lattice effects of the unweighted disc.
constexpr double agreement_px = 0.25;

struct Centre {
    double x; // blob convention: pixels from the image centre, growing left
    double y; // growing up
};

// One input shared by every route. The OpenCV routes read pixels in place while ovix works on its
// own copy, so pixels must stay unchanged once make_frame returns.
struct Frame {
    unsigned w;
    unsigned h;
    bool hot_pixels;
    std::vector<uint8_t> pixels;
    // Lines that preview painting may change (spots and their crosses): restored between runs.
    unsigned first_dirty_line;
    // Inclusive, so restore() adds one to get the end of its copy.
    unsigned last_dirty_line;
    std::vector<ovx_scene::Spot> spots;
};

// Spot positions scale with the frame and carry fractional offsets, so the centres don't sit on
// whole pixels. The radius scales too: h / 80 gives 6 px at 480 lines, 9 at 720 and 13.5 at 1080.
Frame make_frame(unsigned w, unsigned h, bool hot) {
    Frame f{w, h, hot, {}, 0, 0, {}};
    const double r = h / 80.0;
    f.spots = {
        {0.21 * w + 0.37, 0.12 * h + 0.81, r, 255},
        {-0.16 * w + 0.55, 0.04 * h + 0.13, r, 240},
        {0.02 * w + 0.71, -0.18 * h + 0.46, r, 250},
    };
    f.pixels = ovx_scene::render_spots(f.spots, w, h);
    // One hot pixel is asked for per thousand, rounded down: 307 at 640x480, 921 at 1280x720.
    if (hot)
        ovx_scene::add_hot_pixels(w * h / 1000, 12345, 255, w, h, f.pixels.data());
    // Starting from the opposite extremes lets the first spot replace both values.
    double top = h, bottom = 0;
    for (const auto& s : f.spots) {
        top = std::min(top, ovx_scene::spot_line(s, h) - r);
        bottom = std::max(bottom, ovx_scene::spot_line(s, h) + r);
    }
    // w / 100 is an integer division: a width of 640 gives 6 + 2 = 8 lines of margin, 1920 gives
    // 19 + 2 = 21.
    const double arm = w / 100 + 2.0;
    // Clamped while still a double, because converting a negative value to unsigned is undefined.
    // The upper clamp to h - 1 keeps restore() inside the buffer.
    f.first_dirty_line = static_cast<unsigned>(std::max(0.0, top - arm));
    f.last_dirty_line = static_cast<unsigned>(std::min(h - 1.0, bottom + arm));
    return f;
}

// Built once, on the first call, and never changed afterwards. main() hands out pointers to the
// elements, which therefore stay valid while the benchmarks run.
const std::vector<Frame>& frames() {
    static const std::vector<Frame> all = [] {
        std::vector<Frame> v;
        // The first entry names std::pair to fix the list's element type; the other brace pairs
        // convert to it.
        for (auto [w, h] : {std::pair{640u, 480u}, {1280u, 720u}, {1920u, 1080u}})
            for (bool hot : {false, true})
                v.push_back(make_frame(w, h, hot));
        return v;
    }();
    return all;
}

// --- ovix ---------------------------------------------------------------------------------------

struct OvixRoute {
    std::vector<uint8_t> work;
    std::array<blob_type, 3> storage{};
    // Points into this same object, as img points into work; a copied route would still refer to
    // the original's buffers, hence the deleted copy operations.
    bloblist_type blobs{0, storage.data()};
    image_t img{};

    explicit OvixRoute(const Frame& f) : work(f.pixels) {
        img = image_t{static_cast<int>(f.w), static_cast<int>(f.h), work.data(), 1.0f};
        // Paired with the cleanup in the destructor. Neither call takes a handle, and the code
        // here keeps just one OvixRoute alive at a time.
        ovx_int_prepare_for_processing(img.w, img.h);
    }
    ~OvixRoute() { ovx_int_cleanup_after_processing(); }
    OvixRoute(const OvixRoute&) = delete;
    OvixRoute& operator=(const OvixRoute&) = delete;

    // Stripes must be extracted before they can be joined. The 3 matches the size of storage,
    // where the blobs end up; raising it means enlarging the array as well.
    void run() {
        ovx_int_to_stripes(&img);
        ovx_int_stripes_to_blobs(3, &blobs, min_blob_pixels, max_blob_pixels, &img);
    }
    // The preview painted stripes and crosses into the frame; put the original lines back.
    void restore(const Frame& f) {
        const size_t from = static_cast<size_t>(f.first_dirty_line) * f.w;
        const size_t to = static_cast<size_t>(f.last_dirty_line + 1) * f.w;
        std::copy(f.pixels.begin() + from, f.pixels.begin() + to, work.begin() + from);
    }
    std::vector<Centre> centres() const {
        std::vector<Centre> c;
        for (unsigned i = 0; i < blobs.num_blobs; ++i)
            c.push_back({storage[i].x, storage[i].y});
        return c;
    }
};

// --- OpenCV -------------------------------------------------------------------------------------

Centre from_pixel(double column, double line, const Frame& f) {
    return {ovx_scene::centre_x(column, f.w), ovx_scene::centre_y(line, f.h)};
}

// src is a header over the frame's pixels, not a copy, so the Frame must outlive the route. The
// const_cast is there because cv::Mat takes a mutable pointer; run() writes its results to bin and
// leaves src alone.
struct ContoursRoute {
    cv::Mat src, bin;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<Centre> found;

    explicit ContoursRoute(const Frame& f)
        : src(static_cast<int>(f.h), static_cast<int>(f.w), CV_8UC1,
              const_cast<uint8_t*>(f.pixels.data())) {}

    void run(const Frame& f) {
        // With a threshold of 0 every non-zero pixel becomes foreground.
        cv::threshold(src, bin, 0, 255, cv::THRESH_BINARY);
        cv::findContours(bin, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        found.clear();
        for (const auto& c : contours) {
            // The polygon runs through the centres of the border pixels, so its area is below the
            // pixel count: a 3x3 block gives 4 and is kept, a 2x2 block gives 1 and is dropped.
            const cv::Moments m = cv::moments(c);
            // The outline's area stands in for the pixel count; a hot pixel's is 0.
            if (m.m00 < min_blob_pixels)
                continue;
            // m00 is at least min_blob_pixels here, so neither division can be by zero.
            found.push_back(from_pixel(m.m10 / m.m00, m.m01 / m.m00, f));
        }
    }
};

struct ComponentsRoute {
    cv::Mat src, bin, labels, stats, centroids;
    std::vector<Centre> found;

    explicit ComponentsRoute(const Frame& f)
        : src(static_cast<int>(f.h), static_cast<int>(f.w), CV_8UC1,
              const_cast<uint8_t*>(f.pixels.data())) {}

    void run(const Frame& f) {
        cv::threshold(src, bin, 0, 255, cv::THRESH_BINARY);
        // Connectivity 8 joins pixels that touch only at a corner. The count n includes the
        // background.
        const int n = cv::connectedComponentsWithStats(bin, labels, stats, centroids, 8, CV_32S);
        found.clear();
        // Label 0 is the background, so blobs start at 1.
        for (int i = 1; i < n; ++i) {
            if (stats.at<int>(i, cv::CC_STAT_AREA) < min_blob_pixels)
                continue;
            found.push_back(from_pixel(centroids.at<double>(i, 0), centroids.at<double>(i, 1), f));
        }
    }
};

// --- agreement check ----------------------------------------------------------------------------

std::string frame_name(const Frame& f) {
    return std::to_string(f.w) + "x" + std::to_string(f.h) + (f.hot_pixels ? "/hot" : "/clean");
}

// Takes the nearest of theirs for each of ours and returns the largest such distance: nearest
// distances of 0.05, 0.10 and 0.20 give 0.20. Order doesn't matter, but two of ours may match the
// same centre, so this relies on the spots lying far apart.
double worst_distance(const std::vector<Centre>& ours, const std::vector<Centre>& theirs) {
    // Infinity fails any tolerance, so a missing or extra blob counts as disagreement.
    if (ours.size() != theirs.size())
        return INFINITY;
    double worst = 0.0;
    for (const Centre& a : ours) {
        double best = INFINITY;
        for (const Centre& b : theirs)
            best = std::min(best, std::hypot(a.x - b.x, a.y - b.y));
        worst = std::max(worst, best);
    }
    return worst;
}

void check_agreement() {
    for (const Frame& f : frames()) {
        OvixRoute ours(f);
        // No restore() is needed, since this route runs once and is then discarded.
        ours.run();
        ContoursRoute contours(f);
        contours.run(f);
        ComponentsRoute components(f);
        components.run(f);
        std::vector<Centre> truth;
        for (const auto& s : f.spots)
            truth.push_back({s.x, s.y});
        const double d_truth = worst_distance(ours.centres(), truth);
        const double d_contours = worst_distance(ours.centres(), contours.found);
        const double d_components = worst_distance(ours.centres(), components.found);
        std::fprintf(stderr,
                     "%-16s ovix vs truth %.4f px, vs contours %.4f px, vs components %.4f px\n",
                     frame_name(f).c_str(), d_truth, d_contours, d_components);
        if (!(d_truth < agreement_px && d_contours < agreement_px && d_components < agreement_px)) {
            std::fprintf(stderr, "error: blob centres of %s disagree (%zu, %zu, %zu blobs)\n",
                         frame_name(f).c_str(), ours.centres().size(), contours.found.size(),
                         components.found.size());
            std::exit(1);
        }
    }
}

// --- benchmarks ---------------------------------------------------------------------------------

void BM_ovix(benchmark::State& state, const Frame* f) {
    // Built outside the loop, so copying the frame and preparing ovix are not timed.
    OvixRoute route(*f);
    for (auto _ : state) {
        route.run();
        benchmark::DoNotOptimize(route.storage);
        // The next run must see the original pixels, but putting them back is not part of the
        // extraction, so the clock stops meanwhile.
        state.PauseTiming();
        route.restore(*f);
        state.ResumeTiming();
    }
    // One byte per pixel. The cast comes first so the whole product is computed in 64 bits.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f->w * f->h);
}

void BM_cv_contours(benchmark::State& state, const Frame* f) {
    // The route lives across iterations, so its matrices are allocated in the first run and reused
    // afterwards.
    ContoursRoute route(*f);
    for (auto _ : state) {
        route.run(*f);
        benchmark::DoNotOptimize(route.found.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f->w * f->h);
}

void BM_cv_components(benchmark::State& state, const Frame* f) {
    ComponentsRoute route(*f);
    for (auto _ : state) {
        route.run(*f);
        benchmark::DoNotOptimize(route.found.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f->w * f->h);
}

// Reading every byte once: the floor no extraction can go below.
void BM_cv_count_non_zero(benchmark::State& state, const Frame* f) {
    const cv::Mat src(static_cast<int>(f->h), static_cast<int>(f->w), CV_8UC1,
                      const_cast<uint8_t*>(f->pixels.data()));
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::countNonZero(src));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f->w * f->h);
}

} // namespace

int main(int argc, char** argv) {
    // Set before the check and the timings, so all OpenCV work runs under the same limit.
    cv::setNumThreads(1);
    // Runs ahead of argument parsing, so a disagreement ends the program whatever benchmarks were
    // selected.
    check_agreement();
    for (const Frame& f : frames()) {
        const std::string n = frame_name(f);
        benchmark::RegisterBenchmark(("ovix/" + n).c_str(), BM_ovix, &f)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cv_contours/" + n).c_str(), BM_cv_contours, &f)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cv_components/" + n).c_str(), BM_cv_components, &f)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cv_count_non_zero/" + n).c_str(), BM_cv_count_non_zero, &f)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
