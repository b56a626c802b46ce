/*
 * Checks typed numbers against a range and announces only those that pass. table_range() supplies
 * the range, the owner sets the current number with set_value(), and check() runs when editing
 * finishes, either marking the field as refused or emitting committed. value_ keeps the last
 * number set or accepted, whatever the text says.
 */
#include "gui/setting_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "core/prefs/settings_table.h"

namespace ovix_gui {

// Uses fallback whole when the key is missing or not numeric. For a numeric key only an empty unit
// is taken from it.
FieldRange table_range(int section_kind, const char* key, FieldRange fallback) {
    const ovx_setting* s = ovx_int_setting_find(static_cast<ovx_section_kind>(section_kind), key);
    if (s == nullptr || (s->type != OVX_SETTING_INT && s->type != OVX_SETTING_REAL))
        return fallback;
    FieldRange r;
    r.min = s->min;
    r.max = s->max;
    r.integer = s->type == OVX_SETTING_INT;
    r.unit = QString::fromUtf8(s->unit);
    if (r.unit.isEmpty())
        r.unit = fallback.unit;
    return r;
}

namespace {
// Reals keep six significant digits, so 0.1234567 is shown as 0.123457.
QString number_text(double v, bool integer) {
    return integer ? QString::number(static_cast<long long>(std::llround(v))) : QString::number(v, 'g', 6);
}
} // namespace

SettingField::SettingField(const QString& name, FieldRange range, QWidget* parent)
    : QWidget(parent), range_(std::move(range)), edit_(new QLineEdit), unit_(new QLabel(range_.unit)),
      problem_(new QLabel) {
    setObjectName(name);
    edit_->setObjectName(name + "-edit");
    edit_->setMaximumWidth(110);
    edit_->setAlignment(Qt::AlignRight);
    edit_->setToolTip(tr("Allowed: %1 to %2 %3")
                          .arg(number_text(range_.min, range_.integer), number_text(range_.max, range_.integer),
                               range_.unit));
    unit_->setMinimumWidth(56);
    problem_->setStyleSheet("color: #b00020;");
    problem_->setVisible(false);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit_);
    row->addWidget(unit_);
    row->addWidget(problem_, 1);
    setLayout(row);
    connect(edit_, &QLineEdit::editingFinished, this, &SettingField::check);
}

// Does not check the current text again; the new limits count from the next check().
void SettingField::set_range(FieldRange range) {
    range_ = std::move(range);
    unit_->setText(range_.unit);
    edit_->setToolTip(tr("Allowed: %1 to %2 %3")
                          .arg(number_text(range_.min, range_.integer), number_text(range_.max, range_.integer),
                               range_.unit));
}

// Clears any earlier refusal. Setting text from code does not emit editingFinished, so nothing is
// committed.
void SettingField::set_value(double v) {
    value_ = v;
    edit_->setText(number_text(v, range_.integer));
    edit_->setStyleSheet({});
    problem_->setVisible(false);
    problem_->clear();
}

void SettingField::check() {
    bool ok = false;
    const double v = edit_->text().trimmed().toDouble(&ok);
    const bool whole = !range_.integer || std::floor(v) == v;
    if (!ok || !std::isfinite(v) || !whole || v < range_.min || v > range_.max) {
        edit_->setStyleSheet("border: 1px solid #b00020; background: #fff0f0;");
        problem_->setText(tr("Refused: allowed %1 to %2%3")
                              .arg(number_text(range_.min, range_.integer), number_text(range_.max, range_.integer),
                                   range_.unit.isEmpty() ? QString() : " " + range_.unit));
        problem_->setVisible(true);
        return;
    }
    edit_->setStyleSheet({});
    problem_->setVisible(false);
    problem_->clear();
    // editingFinished can also come without an edit; a number equal to value_ ends here.
    if (v == value_)
        return;
    value_ = v;
    emit committed(v);
}

} // namespace ovix_gui
