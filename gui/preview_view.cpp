/*
 * Keeps a grey copy of the latest camera picture and paints it centred, or a hint when there is
 * none. set_record copies the pixels, so the caller's record may go away once it returns.
 */
#include "gui/preview_view.h"

#include <QPainter>

#include <cstring>

namespace ovix_gui {

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 180);
    setObjectName("preview-view");
}

void PreviewView::set_record(const ovx_view_record* r) {
    if (r == nullptr) {
        if (!image_.isNull()) {
            image_ = QImage();
            update();
        }
        return;
    }
    // The poll can deliver the same picture repeatedly; an unchanged published value skips the
    // copy and repaint, unless the image was cleared in between.
    if (r->published == shown_ && !image_.isNull())
        return;
    shown_ = r->published;
    if (r->image_w == 0 || r->image_h == 0)
        return;
    const int w = static_cast<int>(r->image_w), h = static_cast<int>(r->image_h);
    if (image_.width() != w || image_.height() != h)
        image_ = QImage(w, h, QImage::Format_Grayscale8);
    // Copied row by row because QImage pads its rows to 4 bytes: a width of 230 takes 232.
    for (int y = 0; y < h; ++y)
        std::memcpy(image_.scanLine(y), r->pixels + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    note_ = tr("%1 x %2 camera").arg(r->camera_w).arg(r->camera_h);
    update();
}

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 16, 20));
    if (image_.isNull()) {
        p.setPen(QColor(170, 170, 180));
        p.drawText(rect(), Qt::AlignCenter, tr("No preview: start tracking, or wait for the tracker"));
        return;
    }
    // A 320 x 240 image in a 400 x 180 widget becomes 240 x 180, with 80 pixels free on each side.
    QSize fit = image_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
    p.drawImage(target, image_);
    p.setPen(QColor(150, 200, 255));
    p.drawText(target.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignBottom, note_);
}

} // namespace ovix_gui
