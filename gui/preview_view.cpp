/*
 * Copies each new preview record into its own grey image and draws it centred, with the face
 * report on top. set_record compares the record's published count with the last one shown and asks
 * for a repaint on a change; paintEvent works from the copies alone, so the record need not
 * outlive the call.
 */
#include "gui/preview_view.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace ovix_gui {

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 180);
    setObjectName("preview-view");
}

void PreviewView::set_record(const ovx_view_record* r) {
    // Losing the preview repaints once: later null records find the image already gone and change
    // nothing.
    if (r == nullptr) {
        if (!image_.isNull()) {
            image_ = QImage();
            face_ = {};
            update();
        }
        return;
    }
    // The image test matters after a null record: the same count must then be drawn again, since
    // the picture was dropped.
    if (r->published == shown_ && !image_.isNull())
        return;
    shown_ = r->published;
    if (r->image_w == 0 || r->image_h == 0)
        return;
    const int w = static_cast<int>(r->image_w), h = static_cast<int>(r->image_h);
    if (image_.width() != w || image_.height() != h)
        image_ = QImage(w, h, QImage::Format_Grayscale8);
    // Copied row by row because QImage pads its rows to 32-bit boundaries, while the record packs
    // them at w bytes.
    for (int y = 0; y < h; ++y)
        std::memcpy(image_.scanLine(y), r->pixels + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    note_ = tr("%1 x %2 camera").arg(r->camera_w).arg(r->camera_h);
    face_ = r->face;
    // Bounds the landmark loop in paintEvent, whatever count the record carries.
    face_.num_points = std::min<uint32_t>(face_.num_points, OVX_FACE_POINTS);
    camera_ = QSizeF(r->camera_w, r->camera_h);
    update();
}

QString PreviewView::face_words() const {
    if (face_.reported == 0)
        return {};
    // 0.874 gives 87; a confidence outside 0 to 1 is clamped first, so 1.3 reads 100.
    const int percent = qRound(std::clamp(face_.confidence, 0.0f, 1.0f) * 100.0f);
    return face_.held != 0 ? tr("Holding, confidence %1%").arg(percent) : tr("Tracking, confidence %1%").arg(percent);
}

void PreviewView::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 16, 20));
    if (image_.isNull()) {
        p.setPen(QColor(170, 170, 180));
        p.drawText(rect(), Qt::AlignCenter, tr("No preview: start tracking, or wait for the tracker"));
        return;
    }
    QSize fit = image_.size().scaled(size(), Qt::KeepAspectRatio);
    // Splits the spare room evenly: a 320 x 180 picture in a 400 x 300 widget becomes 400 x 225
    // with its top at 37.
    QRect target(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
    p.drawImage(target, image_);
    // The camera size is a divisor below, so a zero width or height skips the overlay.
    if (face_.reported != 0 && camera_.width() > 0 && camera_.height() > 0) {
        // The report is in the camera's pixels; the picture shows the whole camera frame.
        const double sx = target.width() / camera_.width(), sy = target.height() / camera_.height();
        auto at = [&](double x, double y) { return QPointF(target.left() + x * sx, target.top() + y * sy); };
        // Green while the pose follows the head, amber while it holds the last trusted one.
        const QColor colour = face_.held != 0 ? QColor(255, 176, 32) : QColor(64, 224, 96);
        p.setRenderHint(QPainter::Antialiasing);
        if (face_.box_w > 0 && face_.box_h > 0) {
            p.setPen(QPen(colour, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(at(face_.box_x, face_.box_y), at(face_.box_x + face_.box_w, face_.box_y + face_.box_h)));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The dots grow with the picture: radius 1.5 up to 320 pixels wide, 3 at 640.
        const double r = std::max(1.5, target.width() / 320.0 * 1.5);
        for (uint32_t i = 0; i < face_.num_points; ++i)
            p.drawEllipse(at(face_.points_x[i], face_.points_y[i]), r, r);
        QFont bold = p.font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(colour);
        p.drawText(target.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, face_words());
        p.setFont(font());
    }
    p.setPen(QColor(150, 200, 255));
    p.drawText(target.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignBottom, note_);
}

} // namespace ovix_gui
