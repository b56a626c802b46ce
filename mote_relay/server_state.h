// Connection state of the relay's Wiimote.
#pragma once

#include <QMetaType>

enum server_state_t { WII_DISCONNECTED = 0, WII_CONNECTING = 1, WII_CONNECTED = 2 };

Q_DECLARE_METATYPE(server_state_t)
