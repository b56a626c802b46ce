// The Mote relay: connects a Wiimote and relays its infrared points to the tracker.
#include <QApplication>
#include <QLocale>
#include <clocale>
#include <cstdlib>

#include "common/utils/utils.h"
#include "mote_relay/mote_relay_window.h"

int main(int argc, char* argv[]) {
    ovx_int_log_message("Starting Wiimote server!\n");
    setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    auto* app = new QApplication(argc, argv);
    auto* window = new MoteRelayWindow;
    window->show();
    const int result = app->exec();
    delete window;
    delete app;
    return result;
}
