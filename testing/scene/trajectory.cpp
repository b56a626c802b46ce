/*
 * Samples a smooth head motion and writes it as a text script of camera frames, returning the
 * poses as the truth to compare with. Each pose goes through project() with the default cap, and
 * its blobs become one line of the script.
 */
#include "testing/scene/trajectory.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace ovx_scene {

head_pose trajectory_pose(double t) {
    constexpr double two_pi = 2.0 * std::numbers::pi;
    auto wave = [t](double amplitude, double hz) { return amplitude * std::sin(two_pi * hz * t); };
    head_pose p;
    p.pitch = wave(15.0, 0.11);
    p.yaw = wave(25.0, 0.07);
    p.roll = wave(10.0, 0.13);
    p.tx = wave(30.0, 0.05);
    p.ty = wave(30.0, 0.09);
    p.tz = wave(40.0, 0.03);
    return p;
}

std::vector<head_pose> write_trajectory_script(const std::string& path, const TrajectoryScript& run) {
    scene s;
    s.model = default_cap();
    std::ofstream out(path);
    // Nine significant digits are enough for a float to be read back unchanged.
    out.precision(9);
    out << "interval " << run.interval_us << '\n';
    std::vector<head_pose> poses;
    // Writes the line and records the pose together, so poses[i] belongs to the i-th frame line.
    auto frame = [&](const head_pose& pose) {
        const projection pr = project(s, pose);
        out << "frame " << s.camera.width << ' ' << s.camera.height;
        for (unsigned i = 0; i < pr.count; ++i)
            out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
        out << '\n';
        poses.push_back(pose);
    };
    for (unsigned n = 0; n < run.centre_frames; ++n)
        frame({});
    for (unsigned n = 0; n < run.moving_frames; ++n) {
        // Frame 0 is the zero pose, so the motion starts from the centre frames without a jump.
        const head_pose p = trajectory_frame(n, run.rate);
        frame({p.pitch * run.scale, p.yaw * run.scale, p.roll * run.scale, p.tx * run.scale,
               p.ty * run.scale, p.tz * run.scale});
    }
    for (unsigned n = 0; n < run.resting_frames; ++n)
        frame(run.rest);
    // Closing flushes the buffer first, so a write that fails only then is still noticed by the
    // check below.
    out.close();
    if (!out)
        poses.clear();
    return poses;
}

} // namespace ovx_scene
