// Recentre and pause without the keyboard, on the Device page beside the other Global
// settings: the controller buttons of Recentre-button and Pause-button (typed, or picked by
// pressing the button), and whether the desktop's global shortcuts are there.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/button_picker.h"
#include "gui/prefs_access.h"

namespace ovix_gui {

class ControlsBox : public QGroupBox {
    Q_OBJECT
  public:
    explicit ControlsBox(QWidget* parent = nullptr);

    // The value field and the pick button of "Recentre-button" or "Pause-button".
    QLineEdit* field(const QString& key) const;
    QPushButton* pick_button(const QString& key) const;
    QLabel* status() const { return status_; }
    QLabel* shortcuts() const { return shortcuts_; }
    void show_shortcuts(const QString& words) { shortcuts_->setText(words); }

    void refresh();
    void show_values(const Values& v);

  private:
    struct Row {
        QString key;
        QLineEdit* field;
        QPushButton* pick;
    };
    void commit(const Row& row);
    void pick(const Row& row);

    QList<Row> rows_;
    QLabel* status_;
    QLabel* shortcuts_;
    ButtonPicker picker_;
    QString picking_; // the key a press is awaited for
};

} // namespace ovix_gui
