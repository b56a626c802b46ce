// The head's path for judging a camera that sits above the screen, before and after the
// camera's placement is found: a pure turn of 30 degrees about the screen's vertical, slow
// turns left and right for the fit, and the same pure turn again. Poses in the screen's axes.
#pragma once

#include <cmath>
#include <numbers>

#include "testing/scene/projection.h"

namespace ovx_scene::turns {

inline constexpr double turn_degrees = 30.0; // the judged turn
inline constexpr double sweep_degrees = 28.0; // the turns of the fit, either side

// Frame indices (from 0) where each part starts; the reference is shown before each turn.
inline constexpr unsigned first_turn = 10;     // 0 .. 30 degrees over 30 frames, held 10
inline constexpr unsigned first_held = 40;
inline constexpr unsigned sweeps = 60;         // two slow turns left and right, 240 frames
inline constexpr unsigned fit_at = 300;        // reference again: the placement is found here
inline constexpr unsigned second_turn = 310;
inline constexpr unsigned second_held = 340;
inline constexpr unsigned frames = 350;

inline head_pose pose_at(unsigned frame) {
    head_pose p;
    if (frame >= first_turn && frame < first_held) p.yaw = turn_degrees * (frame - first_turn) / 30.0;
    if (frame >= first_held && frame < sweeps - 10) p.yaw = turn_degrees;
    if (frame >= sweeps && frame < fit_at)
        p.yaw = sweep_degrees * std::sin(2.0 * std::numbers::pi * 2.0 * (frame - sweeps) / 240.0);
    if (frame >= second_turn && frame < second_held) p.yaw = turn_degrees * (frame - second_turn) / 30.0;
    if (frame >= second_held) p.yaw = turn_degrees;
    return p;
}

inline bool in_first_hold(unsigned frame) { return frame >= first_held && frame < sweeps - 10; }
inline bool in_sweeps(unsigned frame) { return frame >= sweeps && frame < fit_at; }
inline bool in_second_hold(unsigned frame) { return frame >= second_held && frame < frames; }

} // namespace ovx_scene::turns
