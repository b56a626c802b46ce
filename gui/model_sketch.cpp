/*
 * Turns a model kind and its lengths into screen coordinates and leaves the painting to the
 * caller. For Cap, Clip and SinglePoint, model_sketch() places the points in millimetres around
 * the head centre and lists the lengths to mark; layout_side() then finds the box that holds all
 * of it, fits one scale and converts everything. Any other kind gets a front view of the face,
 * without points or brackets.
 */
#include "gui/model_sketch.h"

#include <QObject>

#include <algorithm>
#include <array>

namespace ovix_gui {
namespace {

// Millimetres: y grows upwards and z towards the back of the head. x runs across the head and is
// not visible in the side view.
struct P3 {
    double x, y, z;
};

// The head in millimetres: half its depth and half its height, and how far the middle of the
// skull lies above the head centre (the point the head turns about, low in the skull).
constexpr double head_half_depth = 95;
constexpr double head_half_height = 120;
// With these numbers the skull reaches from 60 below the head centre to 180 above it.
constexpr double skull_above_centre = 60;
// How far a bracket stands off the points it measures.
constexpr double gap = 28;

struct Layout {
    double ox = 0, oy = 0, s = 1; // screen = (ox + z s, oy - y s), z and y relative to the head centre
    QPointF at(double z, double y) const { return {ox + z * s, oy - y * s}; }
};

struct Side {
    std::vector<P3> pts; // relative to the head centre
    struct Length {
        QString label;
        bool vertical;  // measures y (else z)
        int a, b;       // point indices; -1 the head centre
        double across;  // the other coordinate where the bracket stands
    };
    std::vector<Length> lengths;
};

P3 point_or_centre(const Side& side, int i) { return i < 0 ? P3{0, 0, 0} : side.pts[static_cast<size_t>(i)]; }

ModelSketch layout_side(const Side& side, double width, double height, const QString& caption) {
    // The box everything takes in millimetres (z, y), then the scale that fits it.
    double zmin = -head_half_depth - 12, zmax = head_half_depth;
    // Starting from the head itself keeps it wholly in view with short lengths, and keeps both
    // spans above zero for the division below.
    double ymin = skull_above_centre - head_half_height, ymax = skull_above_centre + head_half_height;
    for (const P3& p : side.pts) {
        zmin = std::min(zmin, p.z);
        zmax = std::max(zmax, p.z);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    // Only the coordinate across a bracket needs more room: along it, the ends are level with
    // points or the head centre, which the box already holds.
    for (const auto& l : side.lengths) {
        if (l.vertical) {
            zmin = std::min(zmin, l.across - 10);
            zmax = std::max(zmax, l.across + 10);
        } else {
            ymin = std::min(ymin, l.across - 14);
            ymax = std::max(ymax, l.across + 14);
        }
    }
    Layout lay;
    // One scale for both directions keeps the proportions; the margins are 20 at the sides and 15
    // above and below. For a box of z -107 to 95 and y -60 to 180 in 444 by 510 pixels, both
    // ratios are 2, ox is 20 + 214 = 234 and oy is 15 + 360 = 375. Any spare room is halved to
    // centre the drawing.
    lay.s = std::min((width - 40) / (zmax - zmin), (height - 30) / (ymax - ymin));
    lay.ox = 20 + (width - 40 - (zmax - zmin) * lay.s) / 2 - zmin * lay.s;
    lay.oy = 15 + (height - 30 - (ymax - ymin) * lay.s) / 2 + ymax * lay.s;

    ModelSketch sk;
    sk.caption = caption;
    sk.head_centre = lay.at(0, 0);
    sk.head = QRectF(lay.at(-head_half_depth, skull_above_centre + head_half_height),
                     lay.at(head_half_depth, skull_above_centre - head_half_height));
    sk.nose = lay.at(-head_half_depth - 12, skull_above_centre - 25);
    for (const P3& p : side.pts)
        sk.points.push_back(lay.at(p.z, p.y));
    for (const auto& l : side.lengths) {
        const P3 a = point_or_centre(side, l.a), b = point_or_centre(side, l.b);
        SketchBracket br;
        br.label = l.label;
        br.from_point = lay.at(a.z, a.y);
        br.to_point = lay.at(b.z, b.y);
        // Each end shares one coordinate with its point, so the dotted leader to it runs level or
        // upright.
        br.from = l.vertical ? lay.at(l.across, a.y) : lay.at(a.z, l.across);
        br.to = l.vertical ? lay.at(l.across, b.y) : lay.at(b.z, l.across);
        sk.brackets.push_back(br);
    }
    return sk;
}

// The member pointer chooses the coordinate. The list must not be empty, as front() is read first.
double extreme(const std::vector<P3>& pts, double P3::*c, bool most) {
    double v = pts.front().*c;
    for (const P3& p : pts)
        v = most ? std::max(v, p.*c) : std::min(v, p.*c);
    return v;
}

} // namespace

ModelSketch model_sketch(const QString& kind, const QMap<QString, double>& d, double width, double height) {
    if (kind == "Cap") {
        // The origin is level with the back points and at the front point's depth. Cap-Y 60, Cap-Z
        // 80, Head-Y 40 and Head-Z 90 put the front point 100 above and 90 ahead of the head
        // centre, the back points 40 above and 170 ahead.
        const P3 hc{0, -d.value("Head-Y"), d.value("Head-Z")};
        const P3 front{0, d.value("Cap-Y"), 0};
        const P3 back{d.value("Cap-X") / 2, 0, -d.value("Cap-Z")};
        Side side;
        for (const P3& p : {front, back, P3{-back.x, back.y, back.z}})
            side.pts.push_back({p.x - hc.x, p.y - hc.y, p.z - hc.z});
        const double top = extreme(side.pts, &P3::y, true) + gap;
        const double ahead = extreme(side.pts, &P3::z, false) - gap;
        // V and W end at the head centre, which is 0 here, so their brackets must clear it as well
        // as the points.
        const double rear = std::max(extreme(side.pts, &P3::z, true), 0.0) + gap;
        const double below = std::min(extreme(side.pts, &P3::y, false), 0.0) - gap;
        // The numbers are indices into side.pts: 0 the front point, 1 a back point, -1 the head
        // centre. A has no bracket because it runs across the view.
        side.lengths = {{"C", false, 1, 0, top},   {"B", true, 1, 0, ahead},
                        {"V", true, 1, -1, rear}, {"W", false, 0, -1, below}};
        return layout_side(side, width, height,
                           QObject::tr("Seen from the left, facing left. A: between the two back points, across the "
                                       "head. V = Head-Y: the head centre below the back points; W = Head-Z: behind "
                                       "the front point (negative values: above, in front)."));
    }
    if (kind == "Clip") {
        // The middle point is the origin, and the bottom one is measured from the top: Clip-Y1 40
        // and Clip-Y2 110 put it 70 below the middle.
        const P3 hc{d.value("Head-X"), d.value("Head-Y"), d.value("Head-Z")};
        const double y1 = d.value("Clip-Y1"), y2 = d.value("Clip-Y2"), z1 = d.value("Clip-Z1"), z2 = d.value("Clip-Z2");
        Side side;
        for (const P3& p : {P3{0, y1, -z1}, P3{0, 0, 0}, P3{0, y1 - y2, -z1 - z2}})
            side.pts.push_back({p.x - hc.x, p.y - hc.y, p.z - hc.z});
        const double ahead = extreme(side.pts, &P3::z, false) - gap;
        const double top = extreme(side.pts, &P3::y, true) + gap;
        const double below = std::min(extreme(side.pts, &P3::y, false), 0.0) - gap;
        const double rear = std::max(extreme(side.pts, &P3::z, true), 0.0) + gap;
        // A and B, like C and D, start at the same point, so each pair is staggered by one more
        // gap to keep the brackets apart.
        side.lengths = {{"A", true, 0, 1, ahead - gap}, {"B", true, 0, 2, ahead - 2 * gap},
                        {"C", false, 0, 1, top},        {"D", false, 0, 2, top + gap},
                        {"V", true, 1, -1, rear},       {"W", false, 1, -1, below}};
        return layout_side(side, width, height,
                           QObject::tr("Seen from the left, facing left. V = Head-Y: the head centre above the "
                                       "middle point; W = Head-Z: behind it; H = Head-X: beside it, positive "
                                       "towards the left of the Live view's picture."));
    }
    if (kind == "SinglePoint") {
        Side side;
        // A fixed place for illustration, 8 ahead of the head's edge and level with the middle of
        // the skull.
        side.pts.push_back({0, 60, -head_half_depth - 8});
        return layout_side(side, width, height, QObject::tr("One point: yaw and pitch only, no lengths to set."));
    }
    // The face models: the face itself, from the front; the tracker's box covers brows to chin.
    ModelSketch sk;
    sk.side_view = false;
    sk.caption = QObject::tr("The face itself is tracked: no lengths to set.");
    // Fits a head 240 high and 160 wide with a margin of 10 on each side.
    const double s = std::min((height - 20) / (2 * head_half_height), (width - 20) / 160);
    sk.head_centre = QPointF(width / 2, height / 2);
    const double half_w = 80 * s, half_h = head_half_height * s;
    sk.head = QRectF(sk.head_centre.x() - half_w, sk.head_centre.y() - half_h, 2 * half_w, 2 * half_h);
    // The box starts 45 above the middle and is 120 high, so it ends 75 below, inside the head's
    // 120.
    sk.face_box = QRectF(sk.head_centre.x() - 55 * s, sk.head_centre.y() - 45 * s, 110 * s, 120 * s);
    return sk;
}

} // namespace ovix_gui
