/*
 * Passes jobs from the UI thread to one worker thread and brings their answers back. post() queues
 * a job, run() executes it and queues the answer, and hand_out() delivers it from a timer that
 * runs only while work is pending.
 */
#include "gui/settings_worker.h"

namespace ovix_gui {
namespace {
SettingsWorker* the_worker = nullptr;
constexpr int drain_ms = 4; // how soon an answer reaches the window
} // namespace

SettingsWorker& settings_worker() { return *the_worker; }
void set_settings_worker(SettingsWorker* worker) { the_worker = worker; }

SettingsWorker::SettingsWorker(QObject* parent) : QObject(parent) {
    drain_.setInterval(drain_ms);
    connect(&drain_, &QTimer::timeout, this, &SettingsWorker::hand_out);
    thread_ = std::thread([this] { run(); });
}

SettingsWorker::~SettingsWorker() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true; // the jobs already posted still run first
    }
    wake_.notify_one();
    thread_.join();
}

void SettingsWorker::post(std::function<QString()> job, std::function<void(const QString&)> done) {
    // Counted before queuing, so idle() cannot report true while the job waits.
    ++pending_;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        jobs_.push_back({std::move(job), std::move(done), {}});
    }
    wake_.notify_one();
    if (!drain_.isActive())
        drain_.start();
}

void SettingsWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Reached with an empty queue only when stopping.
        if (jobs_.empty())
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked while working, so post() never waits for a job.
        lock.unlock();
        job.error = job.work().toStdString();
        job.work = nullptr;
        lock.lock();
        answers_.push_back(std::move(job));
    }
}

void SettingsWorker::hand_out() {
    std::deque<Job> ready;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Swapped out so that callbacks run without the mutex and may call post().
        ready.swap(answers_);
    }
    for (Job& j : ready) {
        const QString error = QString::fromStdString(j.error);
        if (j.done)
            j.done(error);
        if (!error.isEmpty())
            emit failed(error);
        // Lowered after the callback, so a follow-up job posted there keeps the timer running.
        --pending_;
    }
    if (pending_.load() == 0)
        drain_.stop();
}

} // namespace ovix_gui
