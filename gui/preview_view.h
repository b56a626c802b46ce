// The camera preview from the tracker's preview record: the small grey picture scaled up
// without smoothing, so the blobs and the core's crosses stay crisp.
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
    QSize sizeHint() const override { return {320, 240}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QImage image_;
    uint32_t shown_ = 0; // the record's published count last shown
    QString note_;
};

} // namespace ovix_gui
