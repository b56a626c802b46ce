// A window with the Games page whose UDP sender is switched on, for the test that kills the
// window with SIGKILL: prints the sender's pid once it runs, then serves its event loop until
// it is killed. Never installed.
//
//   ovx_gui_games_peer PORT
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

#include "gui/games_page.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    ovix_gui::GamesPage page;
    page.findChild<QLineEdit*>("udp-port")->setText(argv[1]);
    page.findChild<QPushButton*>("output-udp")->click();
    QProcess* sender = page.output_process("udp");
    if (sender == nullptr || !sender->waitForStarted(30000))
        return 1;
    std::printf("%lld\n", static_cast<long long>(sender->processId()));
    std::fflush(stdout);
    return app.exec();
}
