// Device page: the capture device kind, the cameras this machine offers (as `ovix devices`
// lists them, with the TrackIR probe's fixes and whether the Mote relay runs), and the
// device's threshold, blob sizes, orientation and field of view.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include "gui/prefs_access.h"
#include "gui/setting_field.h"

namespace ovix_gui {

class DevicePage : public QWidget {
    Q_OBJECT
  public:
    explicit DevicePage(QWidget* parent = nullptr);

    QComboBox* kind() const { return kind_; }
    QComboBox* camera() const { return camera_; }
    SettingField* field(const QString& key) const;
    // Reads the settings again (after another program changed them).
    void refresh();
    // Lists the devices again (runs `ovix devices` in the background).
    void probe();

  signals:
    void settings_written(); // a tracker should re-read them

  private:
    void kind_chosen(int index);
    void show_values(const Values& v);
    void probe_finished();

    QComboBox* kind_;
    QComboBox* camera_;
    QLabel* status_;
    QPlainTextEdit* devices_;
    QPushButton* relay_;
    QList<SettingField*> fields_;
    QProcess probe_;
    bool showing_ = false; // filling the widgets, not the user choosing
};

} // namespace ovix_gui
