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
    QComboBox* mode() const { return mode_; }
    SettingField* field(const QString& key) const;
    // Reads the settings again (after another program changed them).
    void refresh();
    // Lists the devices again (runs `ovix devices` in the background).
    void probe();
    bool probing() const { return probe_.state() != QProcess::NotRunning; }

  signals:
    void settings_written(); // a tracker should re-read them
    void device_chosen();    // the device kind was written (the file may be new)

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void kind_chosen(int index);
    void show_values(const Values& v);
    void probe_finished();
    void show_modes();
    void write_device_entries(const QList<QPair<QString, QString>>& entries);

    QComboBox* kind_;
    QComboBox* camera_;
    QComboBox* mode_;
    QMap<QString, QStringList> modes_; // camera name -> "640 x 480, 30 fps", as listed
    QLabel* status_;
    QPlainTextEdit* devices_;
    QPushButton* relay_;
    QList<SettingField*> fields_;
    QProcess probe_;
    bool showing_ = false; // filling the widgets, not the user choosing
    bool probed_ = false;  // the listing is made when the page is first shown
};

} // namespace ovix_gui
