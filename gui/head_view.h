// A 3-D view of the head at the current pose: a shaded head drawn with QPainter from a few
// ellipsoid outlines, turned by the output angles and moved by the translations, with the
// head frame's three axes.
#pragma once

#include <QWidget>

#include "ovix/pose.h"

namespace ovix_gui {

class HeadView : public QWidget {
    Q_OBJECT
  public:
    explicit HeadView(QWidget* parent = nullptr);
    void set_pose(const pose_t* pose); // null: no pose
    QSize sizeHint() const override { return {260, 260}; }
    // Paint events so far: it repaints only when the pose changed.
    int paints() const { return paints_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool have_ = false;
    pose_t pose_{};
    int paints_ = 0;
};

} // namespace ovix_gui
