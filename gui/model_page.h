// Model page: the head model's kind (cap, clip, single point, face and every other kind the
// settings table knows) and its dimensions in millimetres beside a drawing that shows which
// length is which.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "gui/prefs_access.h"
#include "gui/setting_field.h"

namespace ovix_gui {

class ModelDrawing : public QWidget {
    Q_OBJECT
  public:
    explicit ModelDrawing(QWidget* parent = nullptr) : QWidget(parent) { setMinimumSize(320, 260); }
    void set_kind(const QString& kind) { kind_ = kind; update(); }
    // The model section's lengths by key, drawn to scale.
    void set_dimensions(const QMap<QString, double>& dims) { dims_ = dims; update(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString kind_ = "Cap";
    QMap<QString, double> dims_;
};

class ModelPage : public QWidget {
    Q_OBJECT
  public:
    explicit ModelPage(QWidget* parent = nullptr);
    QComboBox* kind() const { return kind_; }
    SettingField* field(const QString& key) const;
    void refresh();

  signals:
    void settings_written();

  private:
    void show_values(const Values& v);
    void show_fields_of(const QString& kind);
    void kind_chosen(int index);
    void show_drawing();

    QComboBox* kind_;
    ModelDrawing* drawing_;
    QLabel* status_;
    QList<SettingField*> fields_;
    QList<QWidget*> rows_;
    bool showing_ = false;
};

} // namespace ovix_gui
