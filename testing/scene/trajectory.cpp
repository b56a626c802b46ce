#include "testing/scene/trajectory.h"

#include <cmath>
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

} // namespace ovx_scene
