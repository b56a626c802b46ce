/*
 * Builds a row with a text field and a Pick button for both button settings and writes what either
 * yields to the Global section. Typed and picked values meet in commit(), which checks them
 * against the settings table before write_value() gets them. The rows share one ButtonPicker,
 * whose signal carries a value but no key, so pick() notes the key in picking_ for the slot to
 * find the row by. Reading runs from refresh() through read_values() to show_values().
 */
#include "gui/controls_box.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "core/prefs/settings_table.h"

namespace ovix_gui {

ControlsBox::ControlsBox(QWidget* parent)
    : QGroupBox(tr("Recentre and pause without the keyboard"), parent), status_(new QLabel), shortcuts_(new QLabel) {
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    const struct {
        const char* key;
        const char* label;
    } keys[] = {{"Recentre-button", "Recentre button"}, {"Pause-button", "Pause button"}};
    for (const auto& k : keys) {
        Row row{k.key, new QLineEdit, new QPushButton(tr("Pick"))};
        row.field->setObjectName(QString("global-") + k.key);
        row.field->setPlaceholderText(tr("none: click Pick, then press the button"));
        if (const ovx_setting* s = ovx_int_setting_find(OVX_SECTION_GLOBAL, k.key))
            row.field->setToolTip(QString::fromUtf8(s->description));
        row.pick->setObjectName(QString("pick-") + k.key);
        row.pick->setToolTip(tr("Listens for the next button pressed on a game controller"));
        auto* line = new QHBoxLayout;
        line->addWidget(row.field, 1);
        line->addWidget(row.pick);
        form->addRow(tr(k.label), line);
        // editingFinished also comes when the field merely loses focus. The modified flag is set
        // by typing and cleared by setText(), so values filled in by the program are not written
        // back.
        connect(row.field, &QLineEdit::editingFinished, this, [this, row] {
            if (row.field->isModified())
                commit(row);
        });
        connect(row.pick, &QPushButton::clicked, this, [this, row] { pick(row); });
        rows_.append(row);
    }
    status_->setObjectName("controls-status");
    status_->setWordWrap(true);
    form->addRow(QString(), status_);
    shortcuts_->setObjectName("global-shortcuts-status");
    shortcuts_->setWordWrap(true);
    form->addRow(tr("Global shortcuts"), shortcuts_);
    setLayout(form);

    connect(&picker_, &ButtonPicker::picked, this, [this](const QString& value) {
        for (const Row& row : rows_) {
            if (row.key != picking_)
                continue;
            // setText() clears the modified flag and raises no editingFinished, so the picked
            // value has to be committed here directly.
            row.field->setText(value);
            commit(row);
        }
        picking_.clear();
    });
    connect(&picker_, &ButtonPicker::failed, this, [this](const QString& why) {
        picking_.clear();
        status_->setText(why);
    });
}

QLineEdit* ControlsBox::field(const QString& key) const {
    for (const Row& r : rows_)
        if (r.key == key)
            return r.field;
    return nullptr;
}

QPushButton* ControlsBox::pick_button(const QString& key) const {
    for (const Row& r : rows_)
        if (r.key == key)
            return r.pick;
    return nullptr;
}

void ControlsBox::refresh() {
    QStringList entries;
    for (const Row& r : rows_)
        entries << "Global/" + r.key;
    read_values(entries, [this](const Values& v) { show_values(v); });
}

void ControlsBox::show_values(const Values& v) {
    // A field with the focus is left alone, so a reload does not replace what the user is typing.
    for (const Row& r : rows_)
        if (!r.field->hasFocus())
            r.field->setText(v.value("Global/" + r.key));
}

void ControlsBox::pick(const Row& row) {
    // Set before start(), which can emit failed() before it returns; that slot clears the key
    // again and shows the reason, and the false result keeps the prompt below from covering it.
    picking_ = row.key;
    if (picker_.start())
        status_->setText(tr("Press the button on your controller now..."));
}

void ControlsBox::commit(const Row& row) {
    const QString value = row.field->text().trimmed();
    const ovx_setting* s = ovx_int_setting_find(OVX_SECTION_GLOBAL, row.key.toUtf8().constData());
    if (s != nullptr && ovx_int_setting_check(s, value.toUtf8().constData(), nullptr, 0) != OVX_VALUE_OK) {
        char range[160];
        ovx_int_setting_describe_range(s, range, sizeof range);
        status_->setText(tr("%1 must be %2.").arg(row.key, QString::fromUtf8(range)));
        return;
    }
    // Typed text that was refused above keeps its flag, so the next editingFinished checks it
    // again.
    row.field->setModified(false);
    write_value("Global", row.key, value, [this, key = row.key, value](const QString& e) {
        if (!e.isEmpty())
            status_->setText(e);
        else if (value.isEmpty())
            status_->setText(tr("%1 removed.").arg(key));
        else
            status_->setText(tr("%1 is %2; tracking started from now on reads it.").arg(key, value));
    });
}

} // namespace ovix_gui
