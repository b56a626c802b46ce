#include "gui/head_view.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ovix_gui {
namespace {

struct V3 {
    double x, y, z;
};

// Yaw about y, pitch about x, roll about z, applied in that order to the head's points.
V3 rotate(V3 p, double yaw, double pitch, double roll) {
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    V3 a{p.x * cr - p.y * sr, p.x * sr + p.y * cr, p.z};
    V3 b{a.x, a.y * cp - a.z * sp, a.y * sp + a.z * cp};
    return {b.x * cy + b.z * sy, b.y, -b.x * sy + b.z * cy};
}

} // namespace

HeadView::HeadView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(220, 220);
    setObjectName("head-view");
}

void HeadView::set_pose(const pose_t* pose) {
    const bool changed = (pose != nullptr) != have_ ||
                         (pose != nullptr && (pose->yaw != pose_.yaw || pose->pitch != pose_.pitch ||
                                              pose->roll != pose_.roll || pose->tx != pose_.tx ||
                                              pose->ty != pose_.ty || pose->tz != pose_.tz));
    have_ = pose != nullptr;
    if (pose != nullptr)
        pose_ = *pose;
    if (changed)
        update();
}

void HeadView::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(238, 242, 248));
    sky.setColorAt(1, QColor(214, 220, 232));
    p.fillRect(rect(), sky);
    const double d2r = std::numbers::pi / 180.0;
    const double yaw = have_ ? pose_.yaw * d2r : 0, pitch = have_ ? pose_.pitch * d2r : 0;
    const double roll = have_ ? pose_.roll * d2r : 0;
    const double scale = std::min(width(), height()) / 300.0;
    const QPointF centre(width() / 2.0 - (have_ ? pose_.tx : 0) * scale * 0.5,
                         height() / 2.0 - (have_ ? pose_.ty : 0) * scale * 0.5);
    const double zoom = scale * std::clamp(1.0 - (have_ ? pose_.tz : 0) / 600.0, 0.5, 1.5);
    // Orthographic projection: x right, y up, z towards the viewer.
    auto project = [&](V3 v) {
        V3 r = rotate(v, yaw, pitch, roll);
        return QPointF(centre.x() + r.x * zoom, centre.y() - r.y * zoom);
    };
    auto depth = [&](V3 v) { return rotate(v, yaw, pitch, roll).z; };

    // The head's outline: nearly round from every side, so an ellipse turned by the roll.
    QPainterPath head;
    constexpr int n = 72;
    std::array<QPointF, n> rim{};
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        const double x = 78 * std::cos(t), y = 100 * std::sin(t);
        rim[static_cast<size_t>(i)] = QPointF(centre.x() + (x * std::cos(roll) - y * std::sin(roll)) * zoom,
                                              centre.y() - (x * std::sin(roll) + y * std::cos(roll)) * zoom);
    }
    head.addPolygon(QPolygonF(QList<QPointF>(rim.begin(), rim.end())));
    head.closeSubpath();
    QRadialGradient skin(centre + QPointF(-25 * zoom, -30 * zoom), 140 * zoom);
    skin.setColorAt(0, QColor(250, 222, 196));
    skin.setColorAt(1, QColor(196, 150, 120));
    p.setPen(QPen(QColor(120, 90, 70), 1.5));
    p.setBrush(skin);
    p.drawPath(head);

    // Face features on the head's front surface, drawn only where they face the viewer.
    auto feature = [&](V3 v, double r, QColor c) {
        if (depth(v) <= 0)
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(project(v), r * zoom, r * zoom);
    };
    feature({-28, 22, 78}, 9, QColor(255, 255, 255));
    feature({28, 22, 78}, 9, QColor(255, 255, 255));
    feature({-28, 22, 84}, 4.5, QColor(50, 60, 80));
    feature({28, 22, 84}, 4.5, QColor(50, 60, 80));
    feature({0, -5, 95}, 8, QColor(215, 160, 130));
    if (depth({0, -40, 80}) > 0) {
        p.setPen(QPen(QColor(150, 70, 60), 3 * zoom, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(project({-20, -40, 78}), project({20, -40, 78}));
    }
    // The head frame: x red, y green, z (forward) blue.
    const V3 origin{0, 0, 0};
    const std::array<std::pair<V3, QColor>, 3> axes{{{{110, 0, 0}, QColor(210, 40, 40)},
                                                      {{0, 130, 0}, QColor(40, 160, 60)},
                                                      {{0, 0, 140}, QColor(40, 80, 210)}}};
    for (const auto& [tip, colour] : axes) {
        p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(project(origin), project(tip));
    }
    p.setPen(QColor(60, 60, 70));
    p.drawText(rect().adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop,
               have_ ? tr("yaw %1°  pitch %2°  roll %3°").arg(pose_.yaw, 0, 'f', 1).arg(pose_.pitch, 0, 'f', 1).arg(pose_.roll, 0, 'f', 1)
                     : tr("no pose yet"));
}

} // namespace ovix_gui
