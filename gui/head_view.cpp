/*
 * Paints a shaded head at the last pose it was given, with its axes and angles. set_pose() stores
 * a copy and asks for a repaint only if something differs; paintEvent() later has head_picture()
 * turn that copy and the current widget size into geometry, and draws it from back to front. Since
 * the geometry is made anew at each paint, a resize needs no extra handling.
 */
#include "gui/head_view.h"

#include <QPainter>
#include <QPainterPath>

#include "gui/head_picture.h"

namespace ovix_gui {

HeadView::HeadView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(220, 220);
    setObjectName("head-view");
}

void HeadView::set_pose(const pose_t* pose) {
    // This has to come before have_ and pose_ are overwritten. Null after null is no change, and a
    // first pose counts as one even if all its values are zero.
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
    // Without a pose the head is drawn centred and facing the viewer, whatever pose_ still holds.
    const HeadPicture pic = have_ ? head_picture(pose_.yaw, pose_.pitch, pose_.roll, pose_.tx, pose_.ty, pose_.tz,
                                                 width(), height())
                                  : head_picture(0, 0, 0, 0, 0, 0, width(), height());
    const double zoom = pic.zoom;
    QPainterPath head;
    head.addPolygon(pic.outline);
    head.closeSubpath();
    // The highlight sits 25 mm left of and 30 mm above the head centre; screen y runs downwards,
    // so the minus means up. It does not turn with the head, so the light seems to stay in place.
    QRadialGradient skin(pic.origin + QPointF(-25 * zoom, -30 * zoom), 140 * zoom);
    skin.setColorAt(0, QColor(250, 222, 196));
    skin.setColorAt(1, QColor(196, 150, 120));
    p.setPen(QPen(QColor(120, 90, 70), 1.5));
    p.setBrush(skin);
    p.drawPath(head);
    // The order matters: each pupil comes after the white of its eye and is painted over it.
    for (const HeadFeature& f : pic.features) {
        p.setPen(Qt::NoPen);
        p.setBrush(f.colour);
        p.drawPolygon(f.shape);
    }
    if (pic.mouth) {
        p.setPen(QPen(QColor(150, 70, 60), 3 * zoom, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(pic.mouth_from, pic.mouth_to);
    }
    // The head frame: x red, y green, z (forward) blue.
    const QColor colours[3] = {QColor(210, 40, 40), QColor(40, 160, 60), QColor(40, 80, 210)};
    // Drawn last, so an axis that points away from the viewer still shows through the head.
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(colours[i], 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(pic.origin, pic.axis_tip[i]);
    }
    p.setPen(QColor(60, 60, 70));
    p.drawText(rect().adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop,
               have_ ? tr("yaw %1°  pitch %2°  roll %3°").arg(pose_.yaw, 0, 'f', 1).arg(pose_.pitch, 0, 'f', 1).arg(pose_.roll, 0, 'f', 1)
                     : tr("no pose yet"));
}

} // namespace ovix_gui
