// The window's link to tracking. A tracker that already runs for this user (a game's) is shown
// as it is: its pose and preview come from its preview record and commands reach it through the
// control fifo, so the window never opens the camera a second time. When none runs, Start
// starts the window's own tracker through libovix like any application.
//
// Every call that can wait (starting and stopping tracking, fifo writes, file reads) runs on
// the link's own thread; the UI thread only posts commands and takes snapshots, both under a
// std::mutex (no Qt object crosses threads, so the sanitizers see every synchronisation).
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    std::string message;    // what went wrong, in words (UTF-8); empty when nothing did
    int servers = 0;        // trackers running for this user
    double fps = 0.0;       // new poses per second
};

class LinkEngine;

class TrackerLink {
  public:
    TrackerLink();
    ~TrackerLink();
    TrackerLink(const TrackerLink&) = delete;
    TrackerLink& operator=(const TrackerLink&) = delete;

    void start(const QString& profile);
    void stop();
    // Starts the window's own tracker again (the face is learnt anew); a game's is left alone.
    void restart();
    void pause();
    void resume();
    void recenter();
    // Asks every running tracker to re-read its profile (after a setting was written).
    void reload();
    // While true the trackers are asked for their preview record.
    void set_viewing(bool viewing);

    TrackerSnapshot snapshot() const;
    // Grows whenever the snapshot changes in anything a page shows: a page redraws only then.
    uint64_t generation() const;

    // Observable for tests: the link thread's polls and the preview requests it sent.
    unsigned polls() const { return polls_.load(std::memory_order_relaxed); }
    unsigned preview_requests() const { return preview_requests_.load(std::memory_order_relaxed); }
    unsigned restarts() const { return restarts_.load(std::memory_order_relaxed); }

  private:
    friend class LinkEngine;
    void publish(const TrackerSnapshot& s);
    void post(std::function<void(LinkEngine&)> command);
    void run();

    std::unique_ptr<LinkEngine> engine_; // used on thread_ only
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(LinkEngine&)>> commands_;
    bool stopping_ = false;
    TrackerSnapshot snapshot_;
    uint64_t generation_ = 0; // under mutex_
    std::atomic<unsigned> polls_{0};
    std::atomic<unsigned> preview_requests_{0};
    std::atomic<unsigned> restarts_{0};
    std::thread thread_;
};

// Words for a tracking state.
QString state_words(ovx_state_type state);

} // namespace ovix_gui
