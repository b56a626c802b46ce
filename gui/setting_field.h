// One numeric setting as a text field: the value is checked against the settings table (or
// the range given) when the user leaves the field or presses Enter; a value out of range is
// refused in the field, which turns red and says what it accepts, and nothing is written.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>

namespace ovix_gui {

struct FieldRange {
    double min = 0.0;
    double max = 0.0;
    bool integer = false;
    QString unit; // shown beside the field
};

// The range and unit of a key in the settings table; falls back to fallback when the table
// does not know the key.
FieldRange table_range(int section_kind, const char* key, FieldRange fallback);

class SettingField : public QWidget {
    Q_OBJECT
  public:
    SettingField(const QString& name, FieldRange range, QWidget* parent = nullptr);

    void set_value(double v);   // shown without announcing a change
    void set_range(FieldRange range);
    double value() const { return value_; }
    const FieldRange& range() const { return range_; }
    QLineEdit* edit() const { return edit_; }
    QString problem() const { return problem_->text(); }

  signals:
    // A valid new value the user entered.
    void committed(double value);

  private:
    void check();

    FieldRange range_;
    double value_ = 0.0;
    QLineEdit* edit_;
    QLabel* unit_;
    QLabel* problem_;
};

} // namespace ovix_gui
