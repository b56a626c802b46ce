// ovix-gui: the configuration window.
//
//   ovix-gui                              the window
//   ovix-gui --screenshot PAGE FILE.png   renders one page (device, model, profiles, live, games)
//                                         into a PNG file, also without a display
//   ovix-gui --version | --help
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/main_window.h"
#include "gui/screenshot.h"
#include "common/utils/display.h"
#include "ovix/version.h"

namespace {

// Shown for --help, and also below the message for an unknown argument.
const char* const help_text =
    "Usage: ovix-gui [--screenshot PAGE FILE.png [--start]]\n"
    "\n"
    "The window where you choose the camera and head model, tune the response curves and watch\n"
    "tracking. Settings go to ~/.config/ovix/ovix1.conf.\n"
    "\n"
    "  --screenshot PAGE FILE.png  render PAGE (device, model, profiles, live or games) into\n"
    "                              FILE.png and end; works without a display\n"
    "  --start                     with --screenshot: start tracking first and wait for the preview\n"
    "                              (up to 15 s); a start that fails ends it at once with the reason\n"
    "  --version                   print the version\n";

} // namespace

int main(int argc, char** argv) {
    // Arguments are taken from left to right: --help and --version end the program as soon as they
    // are met, before any later argument is checked. Exit code 2 stands for wrong usage, 1 for a
    // run that could not do its work.
    bool screenshot = false, start = false;
    QString page, file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ovix-gui %s\n", OVIX_VERSION);
            return 0;
        }
        // Needs both values behind it; the two ++i step over them so that the loop does not read
        // them as options. With only "--screenshot live", argc is 3 and i is 1, so 1 + 2 < 3 fails
        // and the argument ends in the unknown-argument branch.
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 2 < argc) {
            screenshot = true;
            page = argv[++i];
            file = argv[++i];
        } else if (std::strcmp(argv[i], "--start") == 0) {
            start = true;
        } else {
            std::fprintf(stderr, "ovix-gui: unknown argument '%s'\n\n%s", argv[i], help_text);
            return 2;
        }
    }
    if (screenshot) {
        // page_names() is static, so a wrong name is refused before a QApplication or a window
        // exists. Upper and lower case are equal here.
        if (!ovix_gui::MainWindow::page_names().contains(page.toLower())) {
            std::fprintf(stderr, "ovix-gui: no page '%s'; the pages are device, model, profiles, live and games\n",
                         page.toUtf8().constData());
            return 2;
        }
        // Rendering needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication ends the process itself when it can open no display, so this check has to come
    // first to give a readable message and exit code 1.
    if (!screenshot && !ovx::has_display()) {
        std::fputs("ovix-gui: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); start it from a "
                   "desktop session, or render a page with --screenshot PAGE FILE.png.\n",
                   stderr);
        return 1;
    }
    // Qt picks its platform while this object is built, so QT_QPA_PLATFORM must be set by now.
    // Declared before the window, it also outlives it, as widgets need.
    QApplication app(argc, argv);
    QApplication::setApplicationName("ovix-gui");
    QApplication::setApplicationVersion(OVIX_VERSION);
    ovix_gui::MainWindow window;
    if (screenshot) {
        std::string error;
        if (!ovix_gui::render_page(window, page, file, start, &error)) {
            std::fprintf(stderr, "ovix-gui: %s\n", error.c_str());
            return 1;
        }
        std::printf("Wrote %s\n", file.toUtf8().constData());
        return 0;
    }
    window.show();
    return app.exec();
}
