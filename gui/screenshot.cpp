#include "gui/screenshot.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QThread>

namespace ovix_gui {
namespace {

// Lets the window work until done() holds or the deadline passes.
template <typename Done>
bool settle(Done done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

} // namespace

bool render_page(MainWindow& window, const QString& page, const QString& file, bool start, std::string* error) {
    window.show_page(page);
    window.show();
    // The pages read the settings and list the devices in the background first.
    settle([&] { return window.worker().idle(); }, 10000);
    settle([&] { return !window.device_page()->probing() && !window.games_page()->checking(); }, 15000);
    if (start) {
        window.live_page()->start_button()->click();
        // A start that fails (at once or later) ends the wait with the link's words for it.
        const auto failed = [&] {
            const TrackerSnapshot s = window.link().snapshot();
            return s.state == ERROR || (s.mode == LinkMode::idle && !s.message.empty());
        };
        const auto previewing = [&] {
            const TrackerSnapshot s = window.link().snapshot();
            return s.have_view && s.state == RUNNING;
        };
        settle([&] { return previewing() || failed(); }, 15000);
        if (failed()) {
            const std::string said = window.link().snapshot().message;
            *error = "tracking did not start: " + (said.empty() ? std::string("the tracker failed") : said);
            return false;
        }
        if (!previewing()) {
            *error = "tracking showed no preview within 15 s; the Live view says: " +
                     window.live_page()->message_label()->text().toStdString();
            return false;
        }
    }
    settle([] { return false; }, 1200); // a few more frames: the rate and the curve marker settle
    const QPixmap shot = window.grab();
    if (!shot.save(file, "PNG")) {
        *error = "cannot write " + file.toStdString();
        return false;
    }
    return true;
}

} // namespace ovix_gui
