/*
 * Builds reflector models and projects them through a pinhole camera, giving tests blob and pixel
 * positions whose true head pose is known. Model points are taken relative to the head centre,
 * rotated by the reference orientation, the pose and the inverse camera tilt in turn, moved to the
 * head centre's camera-space position, then divided by depth. The functions share no state, so the
 * same scene and pose give the same projection.
 */
#include "testing/scene/projection.h"

#include <cmath>
#include <numbers>

namespace ovx_scene {
namespace {

using mat = std::array<point3, 3>;

mat multiply(const mat& a, const mat& b) {
    // Must start at zero, since the loops accumulate into it.
    mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

point3 apply(const mat& m, const point3& v) {
    point3 r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) r[i] += m[i][k] * v[k];
    return r;
}

double radians(double deg) { return deg * std::numbers::pi / 180.0; }

} // namespace

// Built from the elementary rotations rather than the library's closed form, so the scene is
// an independent check of the Euler convention.
mat rotation(double pitch, double yaw, double roll) {
    const double p = radians(pitch), y = radians(yaw), r = radians(roll);
    const mat rx{{{1, 0, 0}, {0, std::cos(p), -std::sin(p)}, {0, std::sin(p), std::cos(p)}}};
    const mat ry{{{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}}};
    const mat rz{{{std::cos(r), -std::sin(r), 0}, {std::sin(r), std::cos(r), 0}, {0, 0, 1}}};
    // With column vectors the rightmost factor acts first: roll, then yaw, then pitch. Matrix
    // products do not commute, so another order gives another pose as soon as two angles are
    // non-zero.
    return multiply(multiply(rx, ry), rz);
}

namespace {

// The three reflector points and the head centre, in model coordinates.
reflector_model_type make_model(reflector_model_enum type, const point3& p0, const point3& p1,
                                const point3& p2, const point3& hc) {
    reflector_model_type m{};
    m.type = type;
    for (int i = 0; i < 3; ++i) {
        m.p0[i] = p0[i];
        m.p1[i] = p1[i];
        m.p2[i] = p2[i];
        m.hc[i] = hc[i];
    }
    return m;
}

} // namespace

reflector_model_type make_cap(double cap_x, double cap_y, double cap_z, double head_y, double head_z) {
    // The default cap gives (0, 80, 0), (-65, 0, -100) and (65, 0, -100), with the head centre at
    // (0, -160, 50).
    return make_model(CAP, {0, cap_y, 0}, {-cap_x / 2, 0, -cap_z}, {cap_x / 2, 0, -cap_z},
                      {0, -head_y, head_z});
}

reflector_model_type make_clip(double y1, double y2, double z1, double z2, double head_x,
                               double head_y, double head_z) {
    // All three points lie in the plane x = 0, with the middle one as origin. The default clip
    // gives (0, 40, -30), (0, 0, 0) and (0, -70, -80).
    return make_model(CLIP, {0, y1, -z1}, {0, 0, 0}, {0, y1 - y2, -z1 - z2},
                      {head_x, head_y, head_z});
}

reflector_model_type default_cap() { return make_cap(130, 80, 100, 160, 50); }
reflector_model_type default_clip() { return make_clip(40, 110, 30, 50, -100, -100, 50); }

reflector_model_type single_point_model() {
    reflector_model_type m{};
    m.type = SINGLE;
    return m;
}

reflector_model_type face_model() {
    reflector_model_type m{};
    m.type = FACE;
    return m;
}

camera_params lens(unsigned width, unsigned height, double fov_deg) {
    // Dividing by 360 halves the angle and converts it to radians in one step.
    const double half_angle = fov_deg * M_PI / 360.0;
    return {width, height, width / 2.0 / std::tan(half_angle)};
}

camera_params webcam_lens() { return lens(640, 480, 60.0); }
camera_params wiimote_lens() { return lens(1024, 768, 33.0); }

pixel to_pixel(const camera_params& c, double x, double y, double radius) {
    // Both axes flip because x grows to the left and y upwards. At width 640, x = 0 gives column
    // 319.5 and x = 319.5 gives column 0.
    return {(c.width - 1) * 0.5 - x, (c.height - 1) * 0.5 - y, radius};
}

projection project(const scene& s, const head_pose& pose) {
    projection out;
    const bool one_point = s.model.type == SINGLE || s.model.type == FACE;
    const point3 hc{s.model.hc[0], s.model.hc[1], s.model.hc[2]};
    // Stays zero for one-point models, so rotation cannot move their point and only translation
    // does.
    std::array<point3, 3> rel{};
    if (one_point) {
        out.count = 1;
    } else {
        out.count = 3;
        const double* pts[3] = {s.model.p0, s.model.p1, s.model.p2};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) rel[i][k] = pts[i][k] - hc[k];
    }
    const reference_pose& ref = s.reference;
    // Screen to camera axes: the transpose of the camera's orientation in the screen's.
    const mat orientation = multiply(multiply(rotation(0.0, s.tilt.yaw, 0.0), rotation(s.tilt.pitch, 0.0, 0.0)),
                                     rotation(0.0, 0.0, s.tilt.roll));
    mat to_camera{};
    // The transpose of a rotation is its inverse.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) to_camera[i][j] = orientation[j][i];
    const mat rot = multiply(to_camera, multiply(rotation(pose.pitch, pose.yaw, pose.roll), rotation(ref.pitch, ref.yaw, ref.roll)));
    const point3 shift = apply(to_camera, {pose.tx, pose.ty, pose.tz});
    // The centre is already in camera space, so only the pose's translation goes through the tilt.
    const point3 centre{ref.center[0] + shift[0], ref.center[1] + shift[1], ref.center[2] + shift[2]};
    const double spot = one_point && s.model.type == FACE ? s.face_radius : s.spot_radius;
    const double f = s.camera.focal;
    out.visible = true;
    for (unsigned i = 0; i < out.count; ++i) {
        const point3 r = apply(rot, rel[i]);
        const point3 cam{centre[0] + r[0], centre[1] + r[1], centre[2] + r[2]};
        out.camera_points[i] = cam;
        // Written as a negation so that a NaN depth is rejected too. The skipped point keeps its
        // zeroed blob and pixel, and count is not reduced.
        if (!(cam[2] > 0.0)) {
            out.visible = false;
            continue;
        }
        const double x = f * cam[0] / cam[2];
        const double y = f * cam[1] / cam[2];
        const double radius_px = f * spot / cam[2];
        out.blobs[i].x = static_cast<float>(x);
        out.blobs[i].y = static_cast<float>(y);
        const double area = std::numbers::pi * radius_px * radius_px;
        // The score is the spot's area in pixels, at least 1. Radius 3 at depth 700 with focal
        // 1000 gives about 4.29 pixels, hence 58.
        out.blobs[i].score = area < 1.0 ? 1u : static_cast<unsigned>(std::lround(area));
        out.pixels[i] = to_pixel(s.camera, x, y, radius_px);
        // Tests the spot's centre only, so a visible spot may be cut by the border. A point
        // outside still keeps its blob.
        if (std::fabs(x) > s.camera.width * 0.5 || std::fabs(y) > s.camera.height * 0.5) out.visible = false;
    }
    return out;
}

} // namespace ovx_scene
