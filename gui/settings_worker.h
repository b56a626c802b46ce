// Runs every call that can wait on the preferences file (each write locks, re-reads, syncs and
// renames it) on a thread of its own, so the window never waits for the disk. Jobs run one at
// a time in the order they were posted; their answers come back on the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

namespace ovix_gui {

class SettingsWorker : public QObject {
    Q_OBJECT
  public:
    explicit SettingsWorker(QObject* parent = nullptr);
    ~SettingsWorker() override;

    // job runs on the worker thread and answers an error message (empty: done); done, when
    // given, runs on the UI thread afterwards. A failure is also announced through failed().
    void post(std::function<QString()> job, std::function<void(const QString&)> done = {});
    // No job waiting or running.
    bool idle() const { return pending_.load() == 0; }

  signals:
    void failed(const QString& message);

  private:
    QThread thread_;
    QObject* context_; // lives on thread_
    std::atomic<int> pending_{0};
};

// The single worker of the process, created with the main window.
SettingsWorker& settings_worker();
void set_settings_worker(SettingsWorker* worker);

} // namespace ovix_gui
