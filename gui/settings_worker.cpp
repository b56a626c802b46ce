#include "gui/settings_worker.h"

#include <QMetaObject>
#include <QPointer>

namespace ovix_gui {
namespace {
SettingsWorker* the_worker = nullptr;
}

SettingsWorker& settings_worker() { return *the_worker; }
void set_settings_worker(SettingsWorker* worker) { the_worker = worker; }

SettingsWorker::SettingsWorker(QObject* parent) : QObject(parent), context_(new QObject) {
    thread_.setObjectName("ovix-settings");
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

SettingsWorker::~SettingsWorker() {
    thread_.quit(); // the jobs already posted still run first
    thread_.wait();
}

void SettingsWorker::post(std::function<QString()> job, std::function<void(const QString&)> done) {
    ++pending_;
    QPointer<SettingsWorker> self(this);
    QMetaObject::invokeMethod(context_, [this, self, job = std::move(job), done = std::move(done)] {
        QString error = job();
        // The answer goes back through the worker object, which lives on the UI thread.
        QMetaObject::invokeMethod(this, [this, error, done] {
            if (done)
                done(error);
            if (!error.isEmpty())
                emit failed(error);
            --pending_;
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

} // namespace ovix_gui
