/*
 * Edits the head model's kind and lengths, with a drawing of the chosen kind beside them. The
 * dimensions table drives it all: the constructor makes one field per row, and the fields'
 * visibility, the keys read and the defaults filled in come from the same rows. Reads and writes
 * are posted to the settings worker, and their answers update the page on the UI thread. An empty
 * answer string means success; after a successful write settings_written is emitted.
 */
#include "gui/model_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdlib>

#include "core/prefs/prefs.h"
#include "core/prefs/settings_table.h"
#include "gui/settings_worker.h"
#include "tools/ovix/config_template.h"

namespace ovix_gui {
namespace {

// One length of a head model: its key in the settings file, the label whose letter matches an
// arrow in the drawing or its note, and the kinds that use it.
struct Dimension {
    const char* key;
    const char* label;
    const char* kinds; // model kinds it belongs to, '|' separated
};
// fields_ is filled in this order and show_fields_of pairs the two by index, so a new row needs no
// other bookkeeping there.
const Dimension dimensions[] = {
    {"Cap-X", "A  back points apart", "Cap"},
    {"Cap-Y", "B  front point above", "Cap"},
    {"Cap-Z", "C  front point ahead", "Cap"},
    {"Clip-Y1", "A  top above middle", "Clip"},
    {"Clip-Y2", "B  top to bottom", "Clip"},
    {"Clip-Z1", "C  top ahead of middle", "Clip"},
    {"Clip-Z2", "D  top to bottom, depth", "Clip"},
    {"Head-X", "H  head centre, sideways", "Clip"},
    {"Head-Y", "V  head centre, height", "Cap|Clip"},
    {"Head-Z", "W  head centre, depth", "Cap|Clip"},
};

// Splitting compares whole names, with case: "Cap|Clip" gives "Cap" and "Clip". A kind named in no
// row, such as "Face", hides all the length fields.
bool belongs(const Dimension& d, const QString& kind) { return QString(d.kinds).split('|').contains(kind); }

// The value `ovix config init --model` writes for a key of a model kind; empty when none.
QString initial_value(const QString& kind, const char* key) {
    // parse_model gets the command line's spelling: "Clip" becomes "clip", but "SinglePoint" has
    // to become "single".
    auto model = ovix_cli::parse_model(kind == "SinglePoint" ? "single" : kind.toLower().toStdString());
    if (!model)
        return {};
    ovix_cli::ConfigChoice c;
    c.model = *model;
    const std::string text = ovix_cli::config_text(c);
    // The leading newline ties the match to the start of a line, so the key can't be found inside
    // a comment or a longer key. For Cap-X the search text is a newline followed by Cap-X = ".
    const std::string wanted = std::string("\n") + key + " = \"";
    const std::string section = std::string("[") + ovix_cli::model_section(*model) + "]";
    // Starting at the model's own header skips an equal key in an earlier section. A missing
    // header leaves npos in at too, and the result is empty.
    const auto from = text.find(section);
    const auto at = from == std::string::npos ? from : text.find(wanted, from);
    if (at == std::string::npos)
        return {};
    // The value runs to the next quote: a line Cap-X = "70" would give 70.
    const auto begin = at + wanted.size();
    return QString::fromStdString(text.substr(begin, text.find('"', begin) - begin));
}

// Marks a length with a dot at both ends, so swapping a and b draws the same. The label sits
// beside the middle: from (112,40) to (245,40) the middle is (178.5,40) and the text starts at
// (183.5,36).
void arrow(QPainter& p, QPointF a, QPointF b, const QString& label) {
    p.save();
    p.setPen(QPen(QColor(200, 80, 40), 1.6));
    p.drawLine(a, b);
    p.setBrush(QColor(200, 80, 40));
    for (QPointF end : {a, b})
        p.drawEllipse(end, 2.5, 2.5);
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(150, 50, 20));
    p.drawText((a + b) / 2 + QPointF(5, -4), label);
    p.restore();
}

void note(QPainter& p, const QString& text) {
    p.save();
    p.setPen(QColor(80, 80, 90));
    p.drawText(QRectF(10, 228, 300, 30), Qt::AlignLeft | Qt::TextWordWrap, text);
    p.restore();
}

// Unlike arrow and note, this leaves its pen and brush set in p; code that draws shapes afterwards
// has to set its own.
void led(QPainter& p, QPointF c) {
    p.setPen(QPen(QColor(40, 40, 60), 1));
    p.setBrush(QColor(255, 245, 120));
    p.drawEllipse(c, 6, 6);
}

} // namespace

void ModelDrawing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(250, 250, 252));
    // All coordinates below are in a 320 x 260 space. The smaller ratio keeps the proportions: a
    // 640 x 260 widget gives min(2, 1) = 1, so the drawing stays at the left and is not stretched.
    const double s = std::min(width() / 320.0, height() / 260.0);
    p.scale(s, s);
    // A head seen from its left side, looking to the right.
    p.setPen(QPen(QColor(120, 100, 90), 1.5));
    p.setBrush(QColor(240, 220, 200));
    p.drawEllipse(QRectF(90, 70, 130, 160));
    p.drawEllipse(QPointF(155, 150), 3, 3); // head centre
    p.setPen(QColor(90, 90, 100));
    p.drawText(QPointF(162, 166), tr("head centre"));
    if (kind_ == "Cap") {
        p.setPen(QPen(QColor(60, 80, 140), 2));
        p.setBrush(QColor(90, 120, 190));
        // Angles are in sixteenths of a degree, so this is the upper half of the ellipse. Its flat
        // edge lies at y = 55 + 80 / 2 = 95, where the peak's line continues from x = 225.
        p.drawChord(QRectF(85, 55, 140, 80), 0, 180 * 16);
        p.drawLine(QPointF(225, 95), QPointF(250, 95));
        led(p, QPointF(245, 75)); // the front point, on the peak
        led(p, QPointF(112, 100)); // the back points, one each side of the head
        // Arrow ends repeat the coordinates of what they measure and must move with it: B spans y
        // 100 to 75, the back and front points, and V goes from 75 to 150, the head centre. A runs
        // across the head and can't be drawn from this side, so the note explains it.
        arrow(p, QPointF(112, 40), QPointF(245, 40), "C");
        arrow(p, QPointF(262, 100), QPointF(262, 75), "B");
        arrow(p, QPointF(290, 75), QPointF(290, 150), "V");
        arrow(p, QPointF(155, 205), QPointF(245, 205), "W");
        p.setPen(QPen(QColor(160, 160, 170), 1, Qt::DotLine));
        p.drawLine(QPointF(245, 75), QPointF(245, 205));
        p.drawLine(QPointF(112, 100), QPointF(112, 40));
        p.drawLine(QPointF(155, 150), QPointF(290, 150));
        note(p, tr("Seen from the left. A: between the two back points, across the head."));
    } else if (kind_ == "Clip") {
        p.setPen(QPen(QColor(60, 60, 60), 3));
        p.drawLine(QPointF(60, 70), QPointF(80, 110));
        p.drawLine(QPointF(80, 110), QPointF(60, 180));
        led(p, QPointF(60, 70));
        led(p, QPointF(80, 110));
        led(p, QPointF(60, 180));
        arrow(p, QPointF(30, 70), QPointF(30, 110), "A");
        arrow(p, QPointF(15, 70), QPointF(15, 180), "B");
        arrow(p, QPointF(60, 58), QPointF(80, 58), "C");
        arrow(p, QPointF(60, 195), QPointF(80, 195), "D");
        arrow(p, QPointF(80, 150), QPointF(155, 150), "W");
        arrow(p, QPointF(100, 110), QPointF(100, 150), "V");
        note(p, tr("Seen from the left. H: from the clip's middle point sideways to the head centre."));
    } else if (kind_ == "SinglePoint") {
        led(p, QPointF(230, 110));
        note(p, tr("One point: yaw and pitch only, no lengths to set."));
    } else {
        p.setPen(QPen(QColor(40, 120, 60), 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(150, 95, 80, 100));
        note(p, tr("The face itself is tracked: no lengths to set."));
    }
}

ModelPage::ModelPage(QWidget* parent)
    : QWidget(parent), kind_(new QComboBox), drawing_(new ModelDrawing), status_(new QLabel) {
    kind_->setObjectName("model-kind");
    // The kinds come from the settings table, so a kind added there appears here too; the fixed
    // list serves when the table has no choices.
    if (const ovx_setting* s = ovx_int_setting_find(OVX_SECTION_MODEL, "Model-type"); s != nullptr && s->choices != nullptr)
        kind_->addItems(QString(s->choices).split('|'));
    else
        kind_->addItems({"Cap", "Clip", "SinglePoint", "Face"});
    status_->setWordWrap(true);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(tr("Model"), kind_);
    for (const Dimension& d : dimensions) {
        auto* f = new SettingField(d.key, table_range(OVX_SECTION_MODEL, d.key, {-1000, 1000, false, "mm"}));
        fields_.append(f);
        form->addRow(tr(d.label), f);
        // The key and value are captured by copy because the job runs later on the worker. The
        // section is looked up inside the job, as global_section belongs on that thread.
        connect(f, &SettingField::committed, this, [this, key = QString(d.key)](double v) {
            settings_worker().post(
                [key, v] {
                    QString section = global_section("Model");
                    if (section.isEmpty())
                        return tr("Choose the model first.");
                    return ovx_int_change_key_flt(section.toUtf8().constData(), key.toUtf8().constData(), static_cast<float>(v))
                               ? QString()
                               : tr("Could not write %1: is the disk full or the directory read-only?").arg(key);
                },
                [this](const QString& e) { status_->setText(e); if (e.isEmpty()) emit settings_written(); });
        });
    }
    form->addRow(QString(), status_);
    auto* box = new QGroupBox(tr("Head model"));
    box->setLayout(form);
    auto* page = new QHBoxLayout;
    page->addWidget(box);
    page->addWidget(drawing_, 1);
    setLayout(page);
    // activated fires for a user's choice, not for setCurrentIndex, so showing stored values
    // doesn't write them back.
    connect(kind_, &QComboBox::activated, this, &ModelPage::kind_chosen);
    show_fields_of(kind_->currentText());
}

// Matches on the object name, which show_values also uses as the key; null when no field has it.
SettingField* ModelPage::field(const QString& key) const {
    for (SettingField* f : fields_)
        if (f->objectName() == key)
            return f;
    return nullptr;
}

void ModelPage::show_fields_of(const QString& kind) {
    drawing_->set_kind(kind);
    // The group box became the combo's parent when it took the form layout, so this may run only
    // after box->setLayout(form). Both casts are unchecked and rely on that nesting.
    auto* form = static_cast<QFormLayout*>(static_cast<QGroupBox*>(kind_->parentWidget())->layout());
    for (size_t i = 0; i < std::size(dimensions); ++i)
        form->setRowVisible(fields_[static_cast<int>(i)], belongs(dimensions[i], kind));
}

// Asks for every length, not just those of the current kind, because the kind is itself part of
// the answer.
void ModelPage::refresh() {
    QStringList entries{"@Model/Model-type"};
    for (const Dimension& d : dimensions)
        entries << QString("@Model/%1").arg(d.key);
    read_values(entries, [this](const Values& v) { show_values(v); });
}

void ModelPage::show_values(const Values& v) {
    showing_ = true;
    // The match ignores case, so a stored "clip" selects "Clip". An unknown kind leaves the
    // selection as it was.
    const int i = kind_->findText(v.value("@Model/Model-type", "Cap"), Qt::MatchFixedString);
    if (i >= 0)
        kind_->setCurrentIndex(i);
    for (SettingField* f : fields_) {
        const QString key = "@Model/" + f->objectName();
        // Worked out after the kind is selected, since the default depends on it. A stored value
        // wins, then the kind's default, then 0.
        const QString fallback = initial_value(kind_->currentText(), f->objectName().toUtf8().constData());
        f->set_value(v.value(key, fallback.isEmpty() ? "0" : fallback).toDouble());
    }
    show_fields_of(kind_->currentText());
    showing_ = false;
}

void ModelPage::kind_chosen(int index) {
    if (showing_ || index < 0)
        return;
    const QString kind = kind_->itemText(index);
    show_fields_of(kind);
    // The lengths a kind needs get the values `ovix config init` writes where the section has none.
    QList<QPair<QString, QString>> missing;
    // Despite its name, missing holds every default of this kind; the worker decides which of them
    // the section lacks.
    for (const Dimension& d : dimensions)
        if (const QString v = initial_value(kind, d.key); belongs(d, kind) && !v.isEmpty())
            missing.append(qMakePair(QString(d.key), v));
    settings_worker().post(
        [kind, missing] {
            QString section = global_section("Model");
            if (section.isEmpty())
                return tr("Choose the device first: its set-up names the model section.");
            const QByteArray sec = section.toUtf8();
            bool ok = ovx_int_change_key(sec.constData(), "Model-type", kind.toUtf8().constData());
            for (const auto& [key, value] : missing) {
                char* have = ovx_int_get_key(sec.constData(), key.toUtf8().constData());
                // Lengths already stored are kept, so switching between Cap and Clip doesn't reset
                // a measured Head-Y. After a failed write, ok stops the remaining ones.
                if (have == nullptr)
                    ok = ok && ovx_int_change_key(sec.constData(), key.toUtf8().constData(), value.toUtf8().constData());
                std::free(have);
            }
            return ok ? QString() : tr("Could not write the model: is the disk full or the directory read-only?");
        },
        [this](const QString& e) {
            status_->setText(e);
            if (e.isEmpty()) {
                // Reads the section back so the fields show the defaults just written.
                refresh();
                emit settings_written();
            }
        });
}

} // namespace ovix_gui
