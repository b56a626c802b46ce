// Pose from three blobs: ovx_int_pose_process_blobs against OpenCV's P3P and SQPnP solvers on
// the same points and the same 1000-pixel camera. Each benchmark cycles through frames of the
// scene trajectory and reports its worst angle error (degrees) against the truth.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/pose/camera_frame.h"
#include "core/pose/pose.h"
#include "core/prefs/pref_global.h"
#include "testing/scene/projection.h"
#include "testing/scene/trajectory.h"
#include "testing/support/temp_home.h"

namespace {

constexpr unsigned frame_count = 256;

// The computation switches are written to the configuration: keep it in a private HOME.
const ovx_test::TempHome private_home;

struct Frames {
    ovx_scene::scene scene;
    std::vector<ovx_scene::projection> proj;
    std::vector<ovx_scene::head_pose> truth;
    std::vector<cv::Point3d> model; // points relative to the reference head centre, camera axes
    cv::Mat camera;

    Frames() {
        scene.model = ovx_scene::default_cap();
        for (unsigned i = 0; i < frame_count; ++i) {
            truth.push_back(ovx_scene::trajectory_frame(i * 3));
            proj.push_back(ovx_scene::project(scene, truth.back()));
        }
        const auto& m = scene.model;
        for (const double* p : {m.p0, m.p1, m.p2})
            model.emplace_back(p[0] - m.hc[0], p[1] - m.hc[1], p[2] - m.hc[2]);
        // Our blobs are F X / Z and F Y / Z from the image centre: OpenCV's pinhole with the
        // principal point at 0.
        camera = (cv::Mat_<double>(3, 3) << 1000, 0, 0, 0, 1000, 0, 0, 0, 1);
    }
};

Frames& frames() {
    static Frames f;
    return f;
}

double angle_error(const ovx_scene::head_pose& t, double p, double y, double r) {
    return std::max({std::fabs(p - t.pitch), std::fabs(y - t.yaw), std::fabs(r - t.roll)});
}

void BM_OvixPose(benchmark::State& state) {
    Frames& f = frames();
    ovx_int_set_use_alter(false);
    ovx_int_set_use_oldrot(false);
    ovx_int_pose_init(f.scene.model);
    auto ref = ovx_scene::project(f.scene, {});
    pose_t pose{};
    ovx_int_pose_process_blobs(ref.bloblist(), &pose, true);
    double worst = 0;
    for (unsigned i = 0; i < frame_count; ++i) {
        ovx_int_pose_process_blobs(f.proj[i].bloblist(), &pose, false);
        worst = std::max(worst, angle_error(f.truth[i], pose.pitch, pose.yaw, pose.roll));
    }
    unsigned i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ovx_int_pose_process_blobs(f.proj[i].bloblist(), &pose, false));
        benchmark::ClobberMemory();
        i = (i + 1) % frame_count;
    }
    state.counters["worst_deg"] = worst;
}

// A camera 25 degrees above the head at 800 mm, the cap turned 30 to 40 degrees: the side
// point turned away lies on the farther root of its ray, which the iteration does not reach,
// so every frame takes the search of every root pair. Frames in order of the turn, as a head
// makes them.
void BM_OvixPoseFromAbove(benchmark::State& state) {
    ovx_scene::scene s;
    s.model = ovx_scene::default_cap();
    s.tilt = {25.0, 0.0, 0.0};
    s.reference.center = {0.0, -120.0, 800.0};
    std::vector<ovx_scene::projection> proj;
    std::vector<double> yaw;
    for (unsigned i = 0; i < frame_count; ++i) {
        yaw.push_back(30.0 + 10.0 * i / frame_count);
        proj.push_back(ovx_scene::project(s, {0.0, yaw.back(), 0.0, 0.0, 0.0, 0.0}));
    }
    ovx_int_set_use_alter(false);
    ovx_int_set_use_oldrot(false);
    ovx_int_pose_init(s.model);
    auto ref = ovx_scene::project(s, {});
    pose_t pose{};
    ovx_int_pose_process_blobs(ref.bloblist(), &pose, true);
    const ovx::pose::mat3 c = ovx::pose::screen_to_camera({25.0, 0.0, 0.0});
    double worst = 0;
    for (unsigned i = 0; i < frame_count; ++i) {
        if (!ovx_int_pose_process_blobs(proj[i].bloblist(), &pose, false)) {
            worst = 1e9;
            continue;
        }
        double p = pose.pitch, y = pose.yaw, r = pose.roll;
        ovx::pose::vec3 t{pose.tx, pose.ty, pose.tz};
        ovx::pose::camera_to_screen(c, false, p, y, r, t);
        worst = std::max({worst, std::fabs(p), std::fabs(y - yaw[i]), std::fabs(r)});
    }
    unsigned i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ovx_int_pose_process_blobs(proj[i].bloblist(), &pose, false));
        benchmark::ClobberMemory();
        i = (i + 1) % frame_count;
    }
    state.counters["worst_deg"] = worst;
}

// Angles of OpenCV's rotation in our convention: the rotation of the model relative to the
// reference orientation (identity for the scene's default reference).
void to_angles(const cv::Mat& rvec, double& p, double& y, double& r) {
    cv::Mat rm;
    cv::Rodrigues(rvec, rm);
    ovx_matrix m;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) m[a][b] = rm.at<double>(a, b);
    ovx_int_matrix_to_euler(m, &p, &y, &r);
    p *= 180 / M_PI;
    y *= 180 / M_PI;
    r *= 180 / M_PI;
}

std::vector<cv::Point2d> image_points(const ovx_scene::projection& pr) {
    return {{pr.blobs[0].x, pr.blobs[0].y}, {pr.blobs[1].x, pr.blobs[1].y}, {pr.blobs[2].x, pr.blobs[2].y}};
}

// P3P has up to four solutions; the truth picks the best, which flatters OpenCV's error.
void BM_OpenCvSolveP3P(benchmark::State& state) {
    Frames& f = frames();
    std::vector<std::vector<cv::Point2d>> img;
    for (const auto& pr : f.proj) img.push_back(image_points(pr));
    double worst = 0;
    for (unsigned i = 0; i < frame_count; ++i) {
        std::vector<cv::Mat> rvecs, tvecs;
        cv::solveP3P(f.model, img[i], f.camera, cv::noArray(), rvecs, tvecs, cv::SOLVEPNP_P3P);
        double best = 1e9;
        for (const auto& rv : rvecs) {
            double p, y, r;
            to_angles(rv, p, y, r);
            best = std::min(best, angle_error(f.truth[i], p, y, r));
        }
        worst = std::max(worst, best);
    }
    unsigned i = 0;
    std::vector<cv::Mat> rvecs, tvecs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::solveP3P(f.model, img[i], f.camera, cv::noArray(), rvecs, tvecs, cv::SOLVEPNP_P3P));
        i = (i + 1) % frame_count;
    }
    state.counters["worst_deg"] = worst;
}

void BM_OpenCvSolvePnPSqpnp(benchmark::State& state) {
    Frames& f = frames();
    std::vector<std::vector<cv::Point2d>> img;
    for (const auto& pr : f.proj) img.push_back(image_points(pr));
    double worst = 0;
    cv::Mat rvec, tvec;
    for (unsigned i = 0; i < frame_count; ++i) {
        cv::solvePnP(f.model, img[i], f.camera, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_SQPNP);
        double p, y, r;
        to_angles(rvec, p, y, r);
        worst = std::max(worst, angle_error(f.truth[i], p, y, r));
    }
    unsigned i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::solvePnP(f.model, img[i], f.camera, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_SQPNP));
        i = (i + 1) % frame_count;
    }
    state.counters["worst_deg"] = worst;
}

BENCHMARK(BM_OvixPose);
BENCHMARK(BM_OvixPoseFromAbove);
BENCHMARK(BM_OpenCvSolveP3P);
BENCHMARK(BM_OpenCvSolvePnPSqpnp);

} // namespace

BENCHMARK_MAIN();
