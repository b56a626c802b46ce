// The configuration window: one tab per page. It owns the settings worker and the link to
// tracking that the pages share.
#pragma once

#include <QMainWindow>
#include <QTabWidget>

#include "gui/device_page.h"
#include "gui/games_page.h"
#include "gui/live_page.h"
#include "gui/model_page.h"
#include "gui/profiles_page.h"
#include "gui/settings_worker.h"
#include "gui/shortcut_portal.h"
#include "gui/tracker_link.h"

namespace ovix_gui {

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The page names --screenshot takes, in tab order.
    static QStringList page_names();
    bool show_page(const QString& name);

    SettingsWorker& worker() { return worker_; }
    TrackerLink& link() { return *link_; }
    DevicePage* device_page() const { return device_; }
    ModelPage* model_page() const { return model_; }
    ProfilesPage* profiles_page() const { return profiles_; }
    LivePage* live_page() const { return live_; }
    GamesPage* games_page() const { return games_; }
    QTabWidget* tabs() const { return tabs_; }
    ShortcutPortal& shortcuts() { return shortcuts_; }

  private:
    void page_changed(int index);

    SettingsWorker worker_;
    TrackerLink* link_;
    QTabWidget* tabs_;
    DevicePage* device_;
    ModelPage* model_;
    ProfilesPage* profiles_;
    LivePage* live_;
    GamesPage* games_;
    ShortcutPortal shortcuts_;
};

} // namespace ovix_gui
