// The camera preview from the tracker's preview record: the small grey picture scaled up
// without smoothing, so the blobs and the core's crosses stay crisp, with a face tracker's box,
// landmarks and confidence drawn over it and whether the pose follows the head or holds.
#pragma once

#include <QImage>
#include <QWidget>

#include "server/control/view_record.h"

namespace ovix_gui {

class PreviewView : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewView(QWidget* parent = nullptr);
    void set_record(const ovx_view_record* r); // null: no preview
    const QImage& image() const { return image_; }
    const ovx_view_face& face() const { return face_; }
    // The words over the picture: "Tracking, confidence 87%", "Holding, confidence 20%".
    QString face_words() const;
    QSize sizeHint() const override { return {320, 240}; }
    // Paint events so far: the page repaints only when something changed.
    int paints() const { return paints_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QImage image_;
    uint32_t shown_ = 0; // the record's published count last shown
    QString note_;
    ovx_view_face face_{};
    QSizeF camera_;
    int paints_ = 0;
};

} // namespace ovix_gui
