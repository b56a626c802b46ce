/*
 * Plots one axis's output against its raw input, with dashed limit lines and a dot at the current
 * input. The setters store what to show and request a repaint; paintEvent then reads the axis's
 * limits and factor afresh, derives the plotted ranges from them and samples the curve. The axes
 * handle is kept between paints, so it has to stay valid for as long as the widget may be drawn.
 */
#include "gui/curve_view.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovix_gui {

// NaN means there is no reading yet, so no dot is drawn until set_marker gets a number.
CurveView::CurveView(QWidget* parent) : QWidget(parent), marker_(std::numeric_limits<float>::quiet_NaN()) {
    setMinimumSize(320, 220);
    setObjectName("curve-view");
}

void CurveView::set_axis(ovx_axes_t axes, axis_t id, const QString& unit) {
    axes_ = axes;
    id_ = id;
    unit_ = unit;
    update();
}

void CurveView::set_marker(float raw) {
    // NaN compares unequal even to itself, so without the second test repeated NaN readings would
    // repaint each time.
    if (raw == marker_ || (std::isnan(raw) && std::isnan(marker_)))
        return;
    marker_ = raw;
    update();
}

void CurveView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(250, 250, 252));
    const QRectF plot = QRectF(rect()).adjusted(54, 14, -14, -34);
    p.setPen(QColor(210, 210, 218));
    p.drawRect(plot);
    if (axes_ == nullptr)
        return;
    const float l_limit = ovx_int_get_axis_param(axes_, id_, AXIS_LLIMIT);
    const float r_limit = ovx_int_get_axis_param(axes_, id_, AXIS_RLIMIT);
    // The floor of 0.01 keeps the division below finite when the stored factor is zero or
    // negative.
    const float factor = std::max(ovx_int_get_axis_param(axes_, id_, AXIS_MULT), 0.01f);
    // The input range that reaches the output limits, with a margin beyond them.
    const float x_span = std::max({l_limit, r_limit, 1.0f}) / factor * 1.25f;
    // With limits 100 and 80 and factor 2, x_span is 100 / 2 * 1.25 = 62.5 and y_span is 110.
    const float y_span = std::max({l_limit, r_limit, 1.0f}) * 1.1f;
    // Maps -span..span onto the plot rectangle; y is subtracted because widget coordinates grow
    // downwards.
    auto to_screen = [&](float x, float y) {
        return QPointF(plot.center().x() + x / x_span * plot.width() / 2,
                       plot.center().y() - y / y_span * plot.height() / 2);
    };
    // Axes through the origin and the limits as dashed lines.
    p.setPen(QColor(180, 180, 190));
    p.drawLine(to_screen(-x_span, 0), to_screen(x_span, 0));
    p.drawLine(to_screen(0, -y_span), to_screen(0, y_span));
    p.setPen(QPen(QColor(200, 120, 120), 1, Qt::DashLine));
    p.drawLine(to_screen(-x_span, r_limit), to_screen(x_span, r_limit));
    // The left limit is held as a positive size, hence the minus sign.
    p.drawLine(to_screen(-x_span, -l_limit), to_screen(x_span, -l_limit));
    p.setPen(QColor(90, 90, 100));
    p.drawText(QRectF(plot.left(), plot.bottom() + 4, plot.width(), 16), Qt::AlignCenter,
               tr("head movement (%1)").arg(unit_));
    p.drawText(QRectF(0, plot.top() - 2, 50, 16), Qt::AlignRight, QString::number(y_span, 'f', 0));
    p.drawText(QRectF(0, plot.bottom() - 14, 50, 16), Qt::AlignRight, QString::number(-y_span, 'f', 0));
    p.drawText(QRectF(plot.left() - 20, plot.bottom() + 4, 60, 16), Qt::AlignLeft, QString::number(-x_span, 'f', 0));
    p.drawText(QRectF(plot.right() - 60, plot.bottom() + 4, 60, 16), Qt::AlignRight, QString::number(x_span, 'f', 0));

    QPainterPath curve;
    constexpr int steps = 240;
    for (int i = 0; i <= steps; ++i) {
        // i = 0 gives -x_span and i = 240 gives x_span, so the curve reaches both edges.
        const float x = -x_span + 2 * x_span * i / steps;
        const QPointF pt = to_screen(x, ovx_int_val_on_axis(axes_, id_, x));
        if (i == 0)
            curve.moveTo(pt);
        else
            curve.lineTo(pt);
    }
    p.setPen(QPen(QColor(30, 100, 200), 2.2));
    p.drawPath(curve);
    if (!std::isnan(marker_)) {
        // A reading beyond the plotted range sits at the edge, on the curve's value there.
        const float x = std::clamp(marker_, -x_span, x_span);
        const QPointF pt = to_screen(x, ovx_int_val_on_axis(axes_, id_, x));
        p.setPen(QPen(QColor(220, 60, 30), 2));
        p.setBrush(QColor(255, 140, 60));
        p.drawEllipse(pt, 6, 6);
    }
}

} // namespace ovix_gui
