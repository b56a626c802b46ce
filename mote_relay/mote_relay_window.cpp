/*
 * Ties the connect button and the shared record to one Wiimote object. Button presses and record
 * commands leave as signals to the Wiimote, and its changing_state signal comes back to
 * update_state, which sets the label and button and runs the poll timer only while connected. On
 * each tick handle_command compares the record's command with old_cmd and passes on a change.
 */
#include "mote_relay/mote_relay_window.h"

#include <QMessageBox>
#include <cstdlib>
#include <string>

#include "core/wii/wii_com.h"
#include "mote_relay/relay_print.h"
#include "mote_relay/wiimote.h"
#include "ovix/version.h"

MoteRelayWindow::MoteRelayWindow(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
    setWindowTitle(QString("Ovix Mote relay v") + OVIX_VERSION);
    if (!ovx_int_initWiiCom(true, &mm)) {
        const std::string why = ovx_int_wiiComFailure();
        mote_relay::say(("Can't initialize Mote relay communication channel: " + why).c_str());
        QMessageBox::critical(this, "Mote relay initialization failed",
                              QString("Can't initialize Mote relay communication channel;\n") +
                                  QString::fromStdString(why),
                              QMessageBox::Ok);
        // exit does not unwind, so neither this window's destructor nor the deletes in main run.
        std::exit(1);
    }
    mote_relay::say("Mote Relay initialized!!!");
    wii = new Wiimote(mm);
    cmdTimer = new QTimer(this); // deleted here at shutdown, before the Wiimote
    cmdTimer->setObjectName("cmdTimer");
    struct Link {
        bool ok;
        const char* failure;
    };
    // The class's own connect signal hides QObject::connect, hence the qualified calls. A link
    // that fails is only reported; the window carries on without it.
    const Link links[] = {
        {bool(QObject::connect(this, &MoteRelayWindow::connect, wii, &Wiimote::connect)), "Sig1 fail!"},
        {bool(QObject::connect(this, &MoteRelayWindow::disconnect, wii, &Wiimote::disconnect)), "Sig2 fail!"},
        {bool(QObject::connect(wii, &Wiimote::changing_state, this, &MoteRelayWindow::update_state)), "Sig3 fail!"},
        {bool(QObject::connect(cmdTimer, &QTimer::timeout, this, &MoteRelayWindow::handle_command)), "Sig4 fail!"},
        {bool(QObject::connect(this, &MoteRelayWindow::pause, wii, &Wiimote::pause)), "Sig5 fail!"},
        {bool(QObject::connect(this, &MoteRelayWindow::wakeup, wii, &Wiimote::wakeup)), "Sig6 fail!"},
        {bool(QObject::connect(this, &MoteRelayWindow::stop, wii, &Wiimote::stop)), "Sig7 fail!"},
    };
    for (const Link& l : links) {
        if (!l.ok)
            mote_relay::say(l.failure);
    }
}

MoteRelayWindow::~MoteRelayWindow() {
    // handle_command reads the record through mm, so polling ends before the channel is closed.
    if (cmdTimer != nullptr)
        cmdTimer->stop();
    ovx_int_closeWiiCom();
    delete cmdTimer;
    delete wii;
}

// Linked by its name through connectSlotsByName in setupUi, and acts on the press, not the
// release.
void MoteRelayWindow::on_ConnectButton_pressed() {
    mote_relay::say("Connect button pressed!!!!!!");
    switch (wii->state()) {
    case WII_DISCONNECTED:
        emit connect();
        mote_relay::say("wiimote start");
        break;
    case WII_CONNECTED:
        emit disconnect();
        mote_relay::say("wiimote stop");
        break;
    case WII_CONNECTING:
        break;
    }
}

void MoteRelayWindow::handle_command() {
    // Two four-bit values share the indication: with 0x21, pause gets 1 and wakeup gets 2.
    const int indication = ovx_int_getWiiIndication(mm);
    const command_t cmd = ovx_int_getCommand(mm);
    // The command is a standing value, not a queue: SLEEP, SLEEP, WAKEUP over three polls gives
    // one pause and one wakeup. A new indication under an unchanged command is not passed on.
    if (cmd != old_cmd) {
        switch (cmd) {
        case SLEEP:
            mote_relay::say("Received sleep command");
            emit pause(indication & 0x0F);
            break;
        case WAKEUP:
            mote_relay::say("Received wakeup command");
            emit wakeup((indication >> 4) & 0x0F);
            break;
        case STOP:
            mote_relay::say("Received stop command");
            emit stop();
            break;
        }
    }
    old_cmd = cmd;
}

void MoteRelayWindow::update_state(server_state_t state) {
    switch (state) {
    case WII_CONNECTING:
        mote_relay::say("Changing state to connecting");
        ui.MoteRelayStatus->setText("Connecting!");
        ui.ConnectButton->setEnabled(false);
        break;
    case WII_CONNECTED:
        mote_relay::say("Changing state to connected");
        ui.MoteRelayStatus->setText("Connected!");
        ui.ConnectButton->setEnabled(true);
        ui.ConnectButton->setText("Disconnect");
        cmdTimer->start(100);
        break;
    case WII_DISCONNECTED:
        mote_relay::say("Changing state to disconnected");
        ui.MoteRelayStatus->setText("Disconnected!");
        ui.ConnectButton->setEnabled(true);
        ui.ConnectButton->setText("Connect");
        cmdTimer->stop();
        // A WAKEUP still in the record at the next connection then counts as a change and is sent
        // again; a STOP sends nothing.
        old_cmd = STOP;
        break;
    }
}
