#include "tests/faces/face_cases.h"

#include <cmath>

#include "testing/face_render/pose_truth.h"

namespace ovx_faces {
namespace {

using ovx_face_render::blend;

// Frames at rest that open every case: enough for the landmark tracker to learn the face (it
// takes ten still frontal views).
constexpr int kLeadIn = 12;

// Where the head has left the frame entirely at 0.75 m through a 60-degree lens (the frame's
// edge is some 430 mm to the side, 330 mm above and below the lens' axis; the head rests 40 mm
// below it).
constexpr double kOutSideways = 600.0;
constexpr double kOutTop = 520.0;
constexpr double kOutBottom = -460.0;

// The second face comes in from beyond the frame's side to stand this far beside the user.
constexpr double kOtherBeside = 260.0;
constexpr double kOtherOutside = 700.0;

void rest(std::vector<Shot>& s, int frames, double noise = 1.0) {
    for (int i = 0; i < frames; ++i) {
        Shot shot;
        shot.noise = noise;
        s.push_back(shot);
    }
}

// From a to b in frames steps (b reached on the last), each frame made by make(pose).
template <class Make>
void ramp(std::vector<Shot>& s, const head_pose& a, const head_pose& b, int frames, Make make) {
    for (int i = 1; i <= frames; ++i) {
        const double t = static_cast<double>(i) / frames;
        const head_pose p{a.pitch + (b.pitch - a.pitch) * t, a.yaw + (b.yaw - a.yaw) * t,
                          a.roll + (b.roll - a.roll) * t,   a.tx + (b.tx - a.tx) * t,
                          a.ty + (b.ty - a.ty) * t,         a.tz + (b.tz - a.tz) * t};
        s.push_back(make(p));
    }
}

Shot user_at(const head_pose& p) {
    Shot shot;
    shot.user = p;
    return shot;
}

// The spread is judged once the lead-in has taught the tracker the face; the first pose (the
// reference) is judged against it, so a step as the face is learnt shows there.
Case still() {
    Case c{"still", {}};
    rest(c.shots, kLeadIn, 2.0);
    for (int i = 0; i < 48; ++i) {
        Shot s;
        s.noise = 2.0;
        s.still = true;
        c.shots.push_back(s);
    }
    return c;
}

// Every axis to its full reach and back: yaw 30, pitch and roll 20 degrees, x and y 50 mm,
// z 100 mm, each way.
Case motion() {
    Case c{"motion", {}};
    rest(c.shots, kLeadIn);
    const head_pose reach[] = {{0, 30, 0, 0, 0, 0},  {20, 0, 0, 0, 0, 0}, {0, 0, 20, 0, 0, 0},
                               {0, 0, 0, 50, 0, 0},  {0, 0, 0, 0, 50, 0}, {0, 0, 0, 0, 0, 100}};
    for (const head_pose& r : reach)
        for (double sign : {1.0, -1.0}) {
            const head_pose far = blend(r, sign);
            ramp(c.shots, {}, far, 5, user_at);
            ramp(c.shots, far, far, 2, user_at);
            ramp(c.shots, far, {}, 4, user_at);
        }
    rest(c.shots, 4);
    return c;
}

// The head slides out of the frame, stays out a while and comes back to rest.
Case leave(const char* name, const head_pose& out) {
    Case c{name, {}};
    rest(c.shots, kLeadIn);
    ramp(c.shots, {}, out, 20, user_at);
    ramp(c.shots, out, out, 8, user_at);
    ramp(c.shots, out, {}, 20, user_at);
    rest(c.shots, 10);
    return c;
}

// A hand comes in from the side, stays over the face, and goes.
Case covered(const char* name, Cover cover) {
    Case c{name, {}};
    rest(c.shots, kLeadIn);
    auto hand = [&](double in) {
        Shot s;
        s.cover = cover;
        s.cover_in = in;
        c.shots.push_back(s);
    };
    for (int i = 1; i <= 6; ++i)
        hand(i / 6.0);
    for (int i = 0; i < 24; ++i)
        hand(1.0);
    for (int i = 5; i >= 0; --i)
        hand(i / 6.0);
    rest(c.shots, 12);
    return c;
}

// A second face walks in beside the user, stays while the user turns the head a little, and
// walks out again.
Case second_face() {
    Case c{"second_face", {}};
    rest(c.shots, kLeadIn);
    const head_pose outside{0, 0, 0, kOtherOutside, 0, 0}, beside{0, 0, 0, kOtherBeside, 0, 0};
    auto with_other = [](bool shown, const head_pose& user) {
        return [shown, user](const head_pose& other) {
            Shot s;
            s.user = user;
            s.other_shown = shown;
            s.other = other;
            return s;
        };
    };
    ramp(c.shots, outside, beside, 15, with_other(true, {}));
    for (int i = 1; i <= 24; ++i) {
        // The user looks about, up to 10 degrees each way, while the other face stands by.
        const double yaw = 10.0 * std::sin(i * 2.0 * M_PI / 24.0);
        c.shots.push_back(with_other(true, {0, yaw, 0, 0, 0, 0})(beside));
    }
    ramp(c.shots, beside, outside, 15, with_other(true, {}));
    rest(c.shots, 8);
    return c;
}

// The user steps away and comes back a little elsewhere, turned a little; with another face in
// the frame meanwhile when other is set.
Case returning(const char* name, bool other) {
    Case c{name, {}};
    rest(c.shots, kLeadIn);
    const head_pose outside{0, 0, 0, kOtherOutside, 0, 0}, beside{0, 0, 0, kOtherBeside, 0, 0};
    auto shot = [&](bool user, const head_pose& u, bool with_other, const head_pose& o) {
        Shot s;
        s.user_shown = user;
        s.user = u;
        s.other_shown = with_other;
        s.other = o;
        return s;
    };
    if (other)
        ramp(c.shots, outside, beside, 12, [&](const head_pose& o) { return shot(true, {}, true, o); });
    for (int i = 0; i < 12; ++i)
        c.shots.push_back(shot(false, {}, other, beside));
    const head_pose back{0, 10, 0, -60, 20, 0};
    for (int i = 0; i < 20; ++i)
        c.shots.push_back(shot(true, back, other, beside));
    if (other) {
        ramp(c.shots, beside, outside, 12, [&](const head_pose& o) { return shot(true, back, true, o); });
        for (int i = 0; i < 8; ++i)
            c.shots.push_back(shot(true, back, false, {}));
    }
    return c;
}

} // namespace

std::vector<Case> landmark_cases() {
    return {still(),
            motion(),
            leave("leave_sideways", {0, 0, 0, kOutSideways, 0, 0}),
            leave("leave_top", {0, 0, 0, 0, kOutTop, 0}),
            leave("leave_bottom", {0, 0, 0, 0, kOutBottom, 0}),
            covered("hand_half_face", Cover::half),
            covered("hand_over_eyes", Cover::eyes),
            second_face(),
            returning("face_returns", false),
            returning("face_returns_beside_another", true)};
}

std::vector<Case> cascade_cases() {
    return {second_face(), returning("face_returns_beside_another", true)};
}

} // namespace ovx_faces
