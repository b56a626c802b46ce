// The response curve of one axis, drawn by evaluating the very function tracking applies
// (ovx_int_val_on_axis) on the window's copy of the profile, with a marker where the head's
// current raw movement sits on it.
#pragma once

#include <QWidget>

#include "core/axes/axis.h"

namespace ovix_gui {

class CurveView : public QWidget {
    Q_OBJECT
  public:
    explicit CurveView(QWidget* parent = nullptr);
    void set_axis(ovx_axes_t axes, axis_t id, const QString& unit);
    // The raw (measured) value of this axis now; NaN hides the marker.
    void set_marker(float raw);
    QSize sizeHint() const override { return {420, 300}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    ovx_axes_t axes_ = nullptr;
    axis_t id_ = YAW;
    QString unit_;
    float marker_;
};

} // namespace ovix_gui
