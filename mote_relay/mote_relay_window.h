// The relay's window: shows the connection state, connects and disconnects the Wiimote, and
// polls the driver's commands in the shared Wii record.
#pragma once

#include <QTimer>
#include <QWidget>

#include "common/ipc/ipc_utils.h"
#include "core/wii/com_proc.h"
#include "mote_relay/server_state.h"
#include "mote_relay/ui_mote_relay.h"

class Wiimote;

class MoteRelayWindow : public QWidget {
    Q_OBJECT

  public:
    // Opens the channel as the relay; a second relay shows a message box and ends the process
    // with status 1.
    explicit MoteRelayWindow(QWidget* parent = nullptr);
    ~MoteRelayWindow() override;
    MoteRelayWindow(const MoteRelayWindow&) = delete;
    MoteRelayWindow& operator=(const MoteRelayWindow&) = delete;

  signals:
    void connect();
    void disconnect();
    void pause(int indication);
    void wakeup(int indication);
    void stop();

  private slots:
    void on_ConnectButton_pressed();
    void handle_command();
    void update_state(server_state_t state);

  private:
    Ui_MoteRelay ui;
    Wiimote* wii = nullptr;
    QTimer* cmdTimer = nullptr;
    mmap_s* mm = nullptr;
    command_t old_cmd = STOP;
};
