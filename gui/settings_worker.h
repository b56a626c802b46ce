// Runs every call that can wait on the preferences file (each write locks, re-reads, syncs and
// renames it) on a thread of its own, so the window never waits for the disk. Jobs run one at
// a time in the order they were posted; their answers come back on the UI thread.
//
// The hand-over is a queue under a std::mutex both ways (the UI side drains its answers on a
// short timer), so no Qt object crosses threads and the sanitizers see every synchronisation.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ovix_gui {

class SettingsWorker : public QObject {
    Q_OBJECT
  public:
    explicit SettingsWorker(QObject* parent = nullptr);
    ~SettingsWorker() override;

    // job runs on the worker thread and answers an error message (empty: done); done, when
    // given, runs on the UI thread afterwards. A failure is also announced through failed().
    void post(std::function<QString()> job, std::function<void(const QString&)> done = {});
    // No job waiting or running and no answer left to hand out.
    bool idle() const { return pending_.load() == 0; }

  signals:
    void failed(const QString& message);

  private:
    struct Job {
        std::function<QString()> work;
        std::function<void(const QString&)> done;
        std::string error; // filled by the worker
    };
    void run();
    void hand_out();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;     // posted, not yet run
    std::deque<Job> answers_;  // run, waiting for the UI thread
    bool stopping_ = false;
    std::atomic<int> pending_{0};
    QTimer drain_;
    std::thread thread_;
};

// The single worker of the process, created with the main window.
SettingsWorker& settings_worker();
void set_settings_worker(SettingsWorker* worker);

} // namespace ovix_gui
