// Device page: the capture device kind, the cameras this machine offers (as `ovix devices`
// lists them, with the TrackIR probe's fixes and whether the Mote relay runs), and the
// settings the chosen device uses (threshold, blob sizes, field of view, the UDP input's port
// and address, as the settings table assigns them), the camera's mounting in words and the face
// webcam's Learn-face.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include "gui/controls_box.h"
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
    QComboBox* orientation() const { return orientation_; }
    QCheckBox* learn_face() const { return learn_; }
    QLineEdit* listen_address() const { return listen_; }
    QPushButton* relearn() const { return relearn_; }
    QLabel* status() const { return status_; }
    ControlsBox* controls() const { return controls_; }
    // Whether the row of a field (a setting, the camera, the learn-face row) shows.
    bool row_shown(QWidget* field) const;
    QWidget* learn_row() const { return learn_row_; }
    // The window's answer to Relearn now.
    void show_note(const QString& text) { status_->setText(text); }
    SettingField* field(const QString& key) const;
    // Reads the settings again (after another program changed them).
    void refresh();
    // Lists the devices again (runs `ovix devices` in the background).
    void probe();
    bool probing() const { return probe_.state() != QProcess::NotRunning; }

  signals:
    void settings_written(); // a tracker should re-read them
    void device_chosen();    // the device kind was written (the file may be new)
    void relearn_requested(); // the tracker should learn the face again

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void kind_chosen(int index);
    void show_values(const Values& v);
    void probe_finished();
    void show_modes();
    void show_rows();
    QString capture_device() const; // of the kind shown
    void write_device_entries(const QList<QPair<QString, QString>>& entries);

    QComboBox* kind_;
    QComboBox* camera_;
    QComboBox* mode_;
    QComboBox* orientation_;
    QCheckBox* learn_;
    QPushButton* relearn_;
    QLineEdit* listen_; // the UDP input's Listen-address
    QWidget* learn_row_ = nullptr;
    QFormLayout* form_ = nullptr;
    QMap<QString, QStringList> modes_; // camera name -> "640 x 480, 30 fps", as listed
    QLabel* status_;
    QPlainTextEdit* devices_;
    QPushButton* relay_;
    ControlsBox* controls_;
    QList<SettingField*> fields_;
    QProcess probe_;
    bool showing_ = false; // filling the widgets, not the user choosing
    bool probed_ = false;  // the listing is made when the page is first shown
};

} // namespace ovix_gui
