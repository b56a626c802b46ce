// The Live view's filter meter, the same as `ovix measure`: while the user holds still it
// collects the tracked poses, then shows each axis's jitter (raw and after the profile), the
// frame rate, the lag the profile's filters add at a slow and a fast head speed, and One Euro
// settings that bring the jitter under the target; Apply writes them into the profile.
#pragma once

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "core/axes/filter_meter.h"
#include "gui/tracker_link.h"

namespace ovix_gui {

class MeterBox : public QGroupBox {
    Q_OBJECT
  public:
    MeterBox(TrackerLink& link, QWidget* parent = nullptr);

    void set_profile(const QString& profile) { profile_ = profile; }
    // How long the user holds still, after a second in which the filters settle.
    void set_hold_ms(int ms) { hold_ms_ = ms; }
    QPushButton* measure_button() const { return measure_; }
    QPushButton* apply_button() const { return apply_; }
    QLabel* result() const { return result_; }

  signals:
    void applied(); // the suggestion was written into the profile

  private:
    void begin();
    void sample();
    void finish();
    void apply();

    TrackerLink& link_;
    QPushButton* measure_;
    QPushButton* apply_;
    QLabel* result_;
    QTimer poll_;
    QElapsedTimer clock_;
    QString profile_ = "Default";
    int hold_ms_ = 5000;
    static constexpr int settle_ms = 1000;
    ovx::meter::Hold hold_;
    uint32_t last_counter_ = 0;
    uint32_t first_counter_ = 0;
    qint64 first_ms_ = -1;
    qint64 last_ms_ = -1;
    std::shared_ptr<ovx::meter::Figures> figures_;
};

} // namespace ovix_gui
