// The Mote relay: connects a Wiimote and relays its infrared points to the tracker.
#include <QApplication>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils/utils.h"
#include "common/utils/display.h"
#include "ovix/version.h"
#include "mote_relay/mote_relay_window.h"

namespace {

const char* const help_text =
    "Usage: mote_relay [--help] [--version]\n"
    "\n"
    "Connects a Wiimote over Bluetooth and relays the infrared points its camera sees to the\n"
    "ovix tracker (configure the device with `ovix config device wiimote`). It opens a small\n"
    "window with the connection's state, so it needs a graphical session; keep it running\n"
    "while you track.\n";

} // namespace

int main(int argc, char* argv[]) {
    // Both options are answered before the display check and before Qt starts, so they also work
    // in a plain terminal. The first one found wins; any other argument is left to QApplication.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("mote_relay (ovix) %s\n", OVIX_VERSION);
            return 0;
        }
    }
    if (!ovx::has_display()) {
        std::fputs("mote_relay: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "start it from a desktop session.\n",
                   stderr);
        return 1;
    }
    ovx_int_log_message("Starting Wiimote server!\n");
    // On Unix the QApplication constructor takes the locale from the environment, so LC_ALL has to
    // be set before it; the setlocale call alone would be undone there.
    setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    auto* app = new QApplication(argc, argv);
    auto* window = new MoteRelayWindow;
    window->show();
    const int result = app->exec();
    // The window goes first because a widget must not outlive its QApplication; its destructor
    // also closes the channel.
    delete window;
    delete app;
    return result;
}
