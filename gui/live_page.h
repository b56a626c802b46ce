// Live view: start, pause, resume, recentre and stop; the state and what went wrong in words;
// the frame rate; the camera preview; the six numbers; the head in 3-D; the filter meter.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>

#include "gui/head_view.h"
#include "gui/meter_box.h"
#include "gui/preview_view.h"
#include "gui/tracker_link.h"

namespace ovix_gui {

class LivePage : public QWidget {
    Q_OBJECT
  public:
    LivePage(TrackerLink& link, QWidget* parent = nullptr);

    QPushButton* start_button() const { return start_; }
    QPushButton* stop_button() const { return stop_; }
    QPushButton* pause_button() const { return pause_; }
    QPushButton* recenter_button() const { return recenter_; }
    QLabel* state_label() const { return state_; }
    QLabel* message_label() const { return message_; }
    PreviewView* preview() const { return preview_; }
    HeadView* head() const { return head_; }
    MeterBox* meter() const { return meter_; }
    // The profile Start uses (and the meter measures).
    void set_profile(const QString& profile) {
        profile_ = profile;
        meter_->set_profile(profile);
    }
    // Refresh ticks so far (each looks whether the link has anything new).
    int refreshes() const { return refreshes_; }

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void show_snapshot();

    TrackerLink& link_;
    QPushButton* start_;
    QPushButton* pause_;
    QPushButton* recenter_;
    QPushButton* stop_;
    QLabel* state_;
    QLabel* rate_;
    QLabel* message_;
    std::array<QLabel*, 6> numbers_{};
    PreviewView* preview_;
    HeadView* head_;
    MeterBox* meter_;
    QString profile_;
    QTimer refresh_;
    int refreshes_ = 0;
    uint64_t shown_generation_ = ~uint64_t{0};
    bool shown_visible_ = false;
};

} // namespace ovix_gui
