#include "mote_relay/wiimote.h"

#include "mote_relay/relay_print.h"
#include "mote_relay/wii_thread.h"

Wiimote::Wiimote(mmap_s* mm, QObject* parent) : QObject(parent), thread(new WiiThread) {
    qRegisterMetaType<server_state_t>("server_state_t");
    WiiThread::set_record(mm);
    // The thread object lives in this (the window's) thread: change_state, emitted from the
    // worker, arrives queued; the three commands call the thread's slots directly here.
    QObject::connect(thread, &WiiThread::change_state, this, &Wiimote::changed_state);
    QObject::connect(this, &Wiimote::pause, thread, &WiiThread::pause);
    QObject::connect(this, &Wiimote::wakeup, thread, &WiiThread::wakeup);
    QObject::connect(this, &Wiimote::stop, thread, &WiiThread::stop);
}

Wiimote::~Wiimote() {
    mote_relay::say("closing wiimote");
    if (thread->isRunning()) {
        thread->request_exit();
        if (!thread->wait(QDeadlineTimer(1000)))
            thread->terminate();
        thread->wait();
    }
    delete thread;
}

bool Wiimote::worker_running() const { return thread->isRunning(); }

void Wiimote::connect() {
    if (thread->isRunning())
        return;
    // Cleared before the start, not in the worker: a request made right after the start must
    // not be lost.
    thread->exit_flag.store(false);
    thread->start();
}

void Wiimote::disconnect() {
    if (thread->isRunning())
        thread->request_exit();
}

void Wiimote::changed_state(int state) {
    server_state = static_cast<server_state_t>(state);
    emit changing_state(server_state);
}
