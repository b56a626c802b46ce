// The window's link to tracking. A tracker that already runs for this user (a game's) is shown
// as it is: its pose and preview come from its preview record and commands reach it through the
// control fifo, so the window never opens the camera a second time. When none runs, Start
// starts the window's own tracker through libovix like any application.
//
// Every call that can wait (starting and stopping tracking, fifo writes, file reads) runs on
// the link's own thread; the UI thread only takes snapshots.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <cstdint>
#include <mutex>

#include "core/capture/cal.h"
#include "gui/server_view.h"

namespace ovix_gui {

enum class LinkMode { idle, starting, own, attached };

struct TrackerSnapshot {
    LinkMode mode = LinkMode::idle;
    ovx_state_type state = STOPPED;
    bool have_pose = false;
    pose_t pose{};
    bool have_view = false;
    ovx_view_record view{}; // valid when have_view
    QString message;        // what went wrong, in words; empty when nothing did
    int servers = 0;        // trackers running for this user
    double fps = 0.0;       // new poses per second
};

class LinkEngine;

class TrackerLink : public QObject {
    Q_OBJECT
  public:
    explicit TrackerLink(QObject* parent = nullptr);
    ~TrackerLink() override;

    void start(const QString& profile);
    void stop();
    void pause();
    void resume();
    void recenter();
    // Asks every running tracker to re-read its profile (after a setting was written).
    void reload();
    // While true the trackers are asked for their preview record.
    void set_viewing(bool viewing);

    TrackerSnapshot snapshot() const;

  signals:
    void updated(); // a new snapshot is there

  private:
    friend class LinkEngine;
    void publish(const TrackerSnapshot& s);

    QThread thread_;
    LinkEngine* engine_; // lives on thread_
    mutable std::mutex mutex_;
    TrackerSnapshot snapshot_;
};

// Words for a tracking state.
QString state_words(ovx_state_type state);

} // namespace ovix_gui
