// Live view: start, pause, resume, recentre and stop; the state and what went wrong in words;
// the frame rate; the camera preview; the six numbers; the head in 3-D.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <array>

#include "gui/head_view.h"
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
    // The profile Start uses.
    void set_profile(const QString& profile) { profile_ = profile; }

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
    QString profile_;
};

} // namespace ovix_gui
