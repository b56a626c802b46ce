// The relay's Wiimote: its connection state, and the worker thread that owns the connection.
#pragma once

#include <QObject>

#include "common/ipc/ipc_utils.h"
#include "mote_relay/server_state.h"

class WiiThread;

class Wiimote : public QObject {
    Q_OBJECT

  public:
    explicit Wiimote(mmap_s* mm, QObject* parent = nullptr);
    ~Wiimote() override;
    Wiimote(const Wiimote&) = delete;
    Wiimote& operator=(const Wiimote&) = delete;

    server_state_t state() const { return server_state; }
    // The worker runs (connecting, connected or closing).
    bool worker_running() const;

  public slots:
    void connect();
    void disconnect();
    void changed_state(int state);

  signals:
    void changing_state(server_state_t state);
    void pause(int indication);
    void wakeup(int indication);
    void stop();

  private:
    server_state_t server_state = WII_DISCONNECTED;
    WiiThread* thread = nullptr;
};
