#include "gui/head_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace ovix_gui {
namespace {

struct V3 {
    double x, y, z;
};

// The head's half extents in millimetres: sideways, up, front to back.
constexpr V3 half{78, 100, 86};

// Yaw about y, pitch about x, roll about z, applied in that order to the head's points.
struct Turn {
    double cy, sy, cp, sp, cr, sr;
    V3 operator()(V3 p) const {
        const V3 a{p.x * cr - p.y * sr, p.x * sr + p.y * cr, p.z};
        const V3 b{a.x, a.y * cp - a.z * sp, a.y * sp + a.z * cp};
        return {b.x * cy + b.z * sy, b.y, -b.x * sy + b.z * cy};
    }
};

// A point of the head's surface in front of (x, y): the feature sits on the skin, raised by
// lift (a fraction of the way out; below 1 keeps it inside the ellipsoid).
V3 on_face(double x, double y, double lift = 0.99) {
    const double q = 1 - (x / half.x) * (x / half.x) - (y / half.y) * (y / half.y);
    return {x * lift, y * lift, half.z * std::sqrt(std::max(0.0, q)) * lift};
}

} // namespace

HeadPicture head_picture(double yaw_deg, double pitch_deg, double roll_deg, double tx, double ty, double tz,
                         double width, double height) {
    const double d2r = std::numbers::pi / 180.0;
    const double yaw = yaw_deg * d2r, pitch = pitch_deg * d2r, roll = roll_deg * d2r;
    const Turn turn{std::cos(yaw), std::sin(yaw), std::cos(pitch), std::sin(pitch), std::cos(roll), std::sin(roll)};
    HeadPicture pic;
    const double scale = std::min(width, height) / 300.0;
    pic.origin = QPointF(width / 2.0 - tx * scale * 0.5, height / 2.0 - ty * scale * 0.5);
    pic.zoom = scale * std::clamp(1.0 - tz / 600.0, 0.5, 1.5);
    auto project = [&](V3 v) {
        const V3 r = turn(v);
        return QPointF(pic.origin.x() + r.x * pic.zoom, pic.origin.y() - r.y * pic.zoom);
    };

    // The silhouette of the turned ellipsoid seen along z: with M = R D R^T (D the inverse
    // squared half extents), the outline is u^T S u = 1 for S = M_xy - m_xz m_zx / m_zz.
    const std::array<V3, 3> axes{turn({1, 0, 0}), turn({0, 1, 0}), turn({0, 0, 1})};
    const std::array<double, 3> inv{1 / (half.x * half.x), 1 / (half.y * half.y), 1 / (half.z * half.z)};
    double m[3][3] = {};
    for (int k = 0; k < 3; ++k) {
        const double c[3] = {axes[static_cast<size_t>(k)].x, axes[static_cast<size_t>(k)].y,
                             axes[static_cast<size_t>(k)].z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] += c[i] * c[j] * inv[static_cast<size_t>(k)];
    }
    const double a = m[0][0] - m[0][2] * m[2][0] / m[2][2];
    const double b = m[0][1] - m[0][2] * m[2][1] / m[2][2];
    const double d = m[1][1] - m[1][2] * m[2][1] / m[2][2];
    // S = L L^T (Cholesky); the outline is u = L^-T (cos t, sin t).
    const double l11 = std::sqrt(a), l21 = b / l11, l22 = std::sqrt(d - l21 * l21);
    constexpr int n = 96;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        const double w1 = std::cos(t), w2 = std::sin(t);
        const double uy = w2 / l22, ux = (w1 - l21 * uy) / l11;
        pic.outline << QPointF(pic.origin.x() + ux * pic.zoom, pic.origin.y() - uy * pic.zoom);
    }

    // Features that face the viewer (their surface normal points towards it), each a disc of
    // radius r in the surface's tangent plane. They sit a little inside the ellipsoid (on_face),
    // deeper than the disc's sag, so the disc stays within the head and its image within the outline.
    auto add = [&](V3 v, double r, QColor c) {
        V3 nrm{v.x / (half.x * half.x), v.y / (half.y * half.y), v.z / (half.z * half.z)};
        const double len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
        nrm = {nrm.x / len, nrm.y / len, nrm.z / len};
        if (turn(nrm).z <= 0)
            return;
        // Two directions across the surface: the one sideways (normal x up), then normal x that.
        V3 t1{nrm.z, 0, -nrm.x};
        const double l1 = std::sqrt(t1.x * t1.x + t1.z * t1.z);
        t1 = {t1.x / l1, 0, t1.z / l1};
        const V3 t2{nrm.y * t1.z - nrm.z * t1.y, nrm.z * t1.x - nrm.x * t1.z, nrm.x * t1.y - nrm.y * t1.x};
        HeadFeature f{{}, c};
        constexpr int rim = 24;
        for (int i = 0; i < rim; ++i) {
            const double t = 2 * std::numbers::pi * i / rim, ca = r * std::cos(t), sa = r * std::sin(t);
            f.shape << project({v.x + ca * t1.x + sa * t2.x, v.y + ca * t1.y + sa * t2.y, v.z + ca * t1.z + sa * t2.z});
        }
        pic.features.push_back(std::move(f));
    };
    for (double side : {-1.0, 1.0}) {
        add(on_face(28 * side, 22, 0.96), 9, QColor(255, 255, 255));
        add(on_face(28 * side, 22, 0.98), 4.5, QColor(50, 60, 80));
    }
    add(on_face(0, -5, 0.98), 8, QColor(215, 160, 130));
    const V3 mouth_mid = on_face(0, -40);
    const V3 mouth_normal = turn({0, mouth_mid.y / (half.y * half.y), mouth_mid.z / (half.z * half.z)});
    pic.mouth = mouth_normal.z > 0;
    pic.mouth_from = project(on_face(-20, -40, 0.97));
    pic.mouth_to = project(on_face(20, -40, 0.97));
    const std::array<V3, 3> tips{V3{110, 0, 0}, V3{0, 130, 0}, V3{0, 0, 140}};
    for (size_t i = 0; i < 3; ++i)
        pic.axis_tip[i] = project(tips[i]);
    return pic;
}

} // namespace ovix_gui
