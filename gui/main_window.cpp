#include "gui/main_window.h"

#include <QStatusBar>

#include "ovix/version.h"

namespace ovix_gui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    set_settings_worker(&worker_);
    link_ = new TrackerLink;
    tabs_ = new QTabWidget;
    device_ = new DevicePage;
    model_ = new ModelPage;
    profiles_ = new ProfilesPage(*link_);
    live_ = new LivePage(*link_);
    games_ = new GamesPage;
    games_->set_own_tracker(
        [this] {
            const LinkMode mode = link_->snapshot().mode;
            return mode == LinkMode::own || mode == LinkMode::starting;
        },
        [this] { link_->stop(); });
    tabs_->addTab(device_, tr("Device"));
    tabs_->addTab(model_, tr("Model"));
    tabs_->addTab(profiles_, tr("Profiles"));
    tabs_->addTab(live_, tr("Live view"));
    tabs_->addTab(games_, tr("Games"));
    setCentralWidget(tabs_);
    setWindowTitle(tr("ovix %1 — head tracking set-up").arg(OVIX_VERSION));
    setWindowIcon(QIcon::fromTheme("ovix", QIcon(":/ovix/ovix.svg")));
    resize(900, 640);

    connect(&worker_, &SettingsWorker::failed, this, [this](const QString& m) { statusBar()->showMessage(m, 15000); });
    // A device or model change reaches a running tracker when it re-reads its settings; the
    // profile page asks itself after each curve change.
    auto reload = [this] { link_->reload(); };
    connect(device_, &DevicePage::settings_written, this, reload);
    // The first device choice writes the whole file: the model and profiles pages show it then.
    connect(device_, &DevicePage::device_chosen, this, [this] {
        model_->refresh();
        profiles_->refresh();
    });
    connect(model_, &ModelPage::settings_written, this, reload);
    connect(profiles_, &ProfilesPage::profile_shown, live_, &LivePage::set_profile);
    // Relearning is a fresh start of the tracker: the landmark tracker learns from the first
    // still frontal frames of every run. Only the window's own tracker is restarted.
    connect(device_, &DevicePage::relearn_requested, this, [this] {
        switch (link_->snapshot().mode) {
        case LinkMode::own:
        case LinkMode::starting:
            link_->restart();
            device_->show_note(tr("Tracking starts again: look straight into the camera for a moment while it "
                                  "learns your face."));
            break;
        case LinkMode::attached:
            device_->show_note(tr("A game's tracker is running: it learns your face again when the game starts "
                                  "tracking anew (this window restarts only its own tracker)."));
            break;
        case LinkMode::idle:
            device_->show_note(tr("Nothing is tracking: your face is learnt at the next Start (Live view)."));
            break;
        }
    });
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::page_changed);

    // The desktop's global shortcuts reach the tracker the way the Live view's buttons do.
    connect(&shortcuts_, &ShortcutPortal::status_changed, this,
            [this] { device_->controls()->show_shortcuts(shortcuts_.words()); });
    connect(&shortcuts_, &ShortcutPortal::activated, this, [this](const QString& id) {
        if (id == "recentre")
            link_->recenter();
        else if (id == "pause" && link_->snapshot().state == PAUSED)
            link_->resume();
        else if (id == "pause")
            link_->pause();
    });
    shortcuts_.start();

    // The device listing and the Wine check run other programs: only when their page shows.
    device_->refresh();
    model_->refresh();
    profiles_->refresh();
}

MainWindow::~MainWindow() {
    delete link_; // stops the window's own tracker before the pages go
    link_ = nullptr;
}

QStringList MainWindow::page_names() { return {"device", "model", "profiles", "live", "games"}; }

bool MainWindow::show_page(const QString& name) {
    const int i = page_names().indexOf(name.toLower());
    if (i < 0)
        return false;
    tabs_->setCurrentIndex(i);
    page_changed(i);
    return true;
}

void MainWindow::page_changed(int index) {
    // The preview is asked for only while a page shows it.
    QWidget* w = tabs_->widget(index);
    link_->set_viewing(w == live_ || w == profiles_);
}

} // namespace ovix_gui
