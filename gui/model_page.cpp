/*
 * Shows the head model's kind and lengths as a form beside a painted sketch, and carries changes
 * to the settings. refresh() reads the values and show_values() fills the form from them. In the
 * other direction, a committed field or a chosen kind goes through the settings worker into the
 * section that global_section("Model") names, and settings_written follows a write that succeeded.
 * The form and the sketch are updated before the write, from the fields themselves.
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
#include "gui/model_sketch.h"
#include "gui/settings_worker.h"
#include "tools/ovix/config_template.h"

namespace ovix_gui {
namespace {

// One row of the form. The key names the setting and is also looked up as the field's object name,
// from which show_values() builds the settings path again.
struct Dimension {
    const char* key;
    const char* label;
    const char* kinds; // model kinds it belongs to, '|' separated
};
// The constructor appends one field per entry in this order and show_fields_of() pairs the two by
// index, so fields_ must keep the same order and length.
const Dimension dimensions[] = {
    {"Cap-X", "A  back points apart", "Cap"},
    {"Cap-Y", "B  front point above", "Cap"},
    {"Cap-Z", "C  back points ahead", "Cap"},
    {"Clip-Y1", "A  top above middle", "Clip"},
    {"Clip-Y2", "B  top to bottom", "Clip"},
    {"Clip-Z1", "C  top ahead of middle", "Clip"},
    {"Clip-Z2", "D  top to bottom, depth", "Clip"},
    {"Head-X", "H  centre beside middle", "Clip"},
    {"Head-Y", "V  head centre height", "Cap|Clip"},
    {"Head-Z", "W  head centre behind", "Cap|Clip"},
};

// The head centre's offsets are measured from another point, in another sense, per model.
QString label_of(const Dimension& d, const QString& kind) {
    // The wording has to agree with the signs in model_sketch(): a positive Head-Y puts the centre
    // below the back points for Cap, but above the middle point for Clip.
    const QString key = d.key;
    if (key == "Head-Y")
        return kind == "Cap" ? QObject::tr("V  centre below back points") : QObject::tr("V  centre above middle");
    if (key == "Head-Z")
        return kind == "Cap" ? QObject::tr("W  centre behind front point") : QObject::tr("W  centre behind middle");
    return QObject::tr(d.label);
}

// Compares whole names after splitting. A kind that no entry names, such as SinglePoint, gets no
// length rows at all.
bool belongs(const Dimension& d, const QString& kind) { return QString(d.kinds).split('|').contains(kind); }

// The value `ovix config init --model` writes for a key of a model kind; empty when none.
QString initial_value(const QString& kind, const char* key) {
    // Builds the whole configuration text in memory and cuts the value out, so the defaults live
    // in one place. It finds the section header, then a line that starts with the key, and takes
    // what stands before the closing quote: a line Cap-X = "70" would give 70. The newline in the
    // searched text keeps a key from matching inside a longer name.
    auto model = ovix_cli::parse_model(kind == "SinglePoint" ? "single" : kind.toLower().toStdString());
    if (!model)
        return {};
    ovix_cli::ConfigChoice c;
    c.model = *model;
    const std::string text = ovix_cli::config_text(c);
    const std::string wanted = std::string("\n") + key + " = \"";
    const std::string section = std::string("[") + ovix_cli::model_section(*model) + "]";
    const auto from = text.find(section);
    const auto at = from == std::string::npos ? from : text.find(wanted, from);
    if (at == std::string::npos)
        return {};
    const auto begin = at + wanted.size();
    return QString::fromStdString(text.substr(begin, text.find('"', begin) - begin));
}

// Dotted lines lead from the measured points to the bracket's ends, where the solid line stands.
// save() and restore() keep the pen, brush and bold font from reaching what is painted next.
void bracket(QPainter& p, const SketchBracket& b) {
    p.save();
    p.setPen(QPen(QColor(160, 160, 170), 1, Qt::DotLine));
    p.drawLine(b.from_point, b.from);
    p.drawLine(b.to_point, b.to);
    p.setPen(QPen(QColor(200, 80, 40), 1.6));
    p.drawLine(b.from, b.to);
    p.setBrush(QColor(200, 80, 40));
    for (QPointF end : {b.from, b.to})
        p.drawEllipse(end, 2.5, 2.5);
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(150, 50, 20));
    p.drawText((b.from + b.to) / 2 + QPointF(4, -4), b.label);
    p.restore();
}

// Leaves its pen and brush set on the painter; the caller has to set its own afterwards.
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
    // The caption takes the lines it needs below the sketch.
    const QRectF caption(10, 0, width() - 20, height());
    // The caption's height must be known before the sketch can be scaled, so model_sketch() runs
    // twice: here just for its text, then with the height that is left. In a widget 260 high, a
    // caption of 40 takes 48 with its margin and leaves 212.
    const QRectF needed = p.boundingRect(caption, Qt::AlignLeft | Qt::TextWordWrap,
                                         model_sketch(kind_, dims_, width(), height()).caption);
    const double caption_h = needed.height() + 8;
    const ModelSketch sk = model_sketch(kind_, dims_, width(), height() - caption_h);
    p.setPen(QPen(QColor(120, 100, 90), 1.5));
    p.setBrush(QColor(240, 220, 200));
    p.drawEllipse(sk.head);
    if (sk.side_view) {
        // The nose shows which way the face looks.
        const double h = sk.head.height() * 0.07;
        // The nose reaches from 2h above its tip to h/2 below it, and its base lies h/2 inside the
        // head's edge so that no gap shows on the curve.
        const QPointF tip = sk.nose, top(sk.head.left() + h / 2, tip.y() - 2 * h), bottom(sk.head.left() + h / 2, tip.y() + h / 2);
        p.drawPolygon(QPolygonF({top, tip, bottom}));
        p.setPen(QPen(QColor(60, 80, 140), 2));
        for (size_t i = 1; i < sk.points.size(); ++i) // the carrier joining the points
            p.drawLine(sk.points[i - 1], sk.points[i]);
        // Cap and Clip have three points, and this line closes their triangle; a single point gets
        // no line, as the loop starts at 1.
        if (sk.points.size() == 3)
            p.drawLine(sk.points[2], sk.points[0]);
        for (QPointF pt : sk.points)
            led(p, pt);
        for (const SketchBracket& b : sk.brackets)
            bracket(p, b);
    } else {
        p.setPen(QPen(QColor(90, 70, 60), 1.5));
        const QRectF box = sk.face_box;
        // Eyes, nose and mouth are placed as fractions of the face box, so they scale with it.
        for (double side : {0.3, 0.7})
            p.drawEllipse(QPointF(box.left() + side * box.width(), box.top() + 0.3 * box.height()), 0.08 * box.width(),
                          0.045 * box.height());
        p.drawLine(QPointF(box.center().x(), box.top() + 0.4 * box.height()),
                   QPointF(box.center().x(), box.top() + 0.62 * box.height()));
        p.drawLine(QPointF(box.left() + 0.35 * box.width(), box.top() + 0.8 * box.height()),
                   QPointF(box.left() + 0.65 * box.width(), box.top() + 0.8 * box.height()));
        p.setPen(QPen(QColor(40, 120, 60), 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
    // The head's or a point's fill colour may still be set here and would fill the centre mark.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 100, 90), 1.5));
    if (sk.side_view)
        p.drawEllipse(sk.head_centre, 3, 3);
    p.setPen(QColor(90, 90, 100));
    // The text box ends 6 pixels left of the centre mark (-206 + 200), and right alignment puts
    // the words against that end.
    if (sk.side_view)
        p.drawText(QRectF(sk.head_centre.x() - 206, sk.head_centre.y() - 24, 200, 20), Qt::AlignRight | Qt::AlignBottom,
                   tr("head centre"));
    p.setPen(QColor(80, 80, 90));
    p.drawText(QRectF(10, height() - caption_h, width() - 20, caption_h), Qt::AlignLeft | Qt::TextWordWrap,
               sk.caption);
}

ModelPage::ModelPage(QWidget* parent)
    : QWidget(parent), kind_(new QComboBox), drawing_(new ModelDrawing), status_(new QLabel) {
    kind_->setObjectName("model-kind");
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
        form->addRow(label_of(d, "Cap"), f);
        // The lambda keeps its own copy of the key, which the posted job needs later. The section
        // is looked up inside the job, so it is the one in force when the job runs.
        connect(f, &SettingField::committed, this, [this, key = QString(d.key)](double v) {
            show_drawing();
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
    // activated comes only from a choice by the user, not from setCurrentIndex(), so filling the
    // form does not write the kind back.
    connect(kind_, &QComboBox::activated, this, &ModelPage::kind_chosen);
    show_fields_of(kind_->currentText());
}

SettingField* ModelPage::field(const QString& key) const {
    for (SettingField* f : fields_)
        if (f->objectName() == key)
            return f;
    return nullptr;
}

void ModelPage::show_fields_of(const QString& kind) {
    drawing_->set_kind(kind);
    // The group box becomes the parent of kind_ when the form is set as its layout. The
    // constructor may therefore call this only after box->setLayout(), and the casts hold only
    // while kind_ sits directly in that form.
    auto* form = static_cast<QFormLayout*>(static_cast<QGroupBox*>(kind_->parentWidget())->layout());
    for (size_t i = 0; i < std::size(dimensions); ++i) {
        SettingField* f = fields_[static_cast<int>(i)];
        form->setRowVisible(f, belongs(dimensions[i], kind));
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(f)))
            label->setText(label_of(dimensions[i], kind));
    }
    show_drawing();
}

// Hidden rows are passed on too; model_sketch() reads just the keys its kind uses.
void ModelPage::show_drawing() {
    QMap<QString, double> dims;
    for (SettingField* f : fields_)
        dims.insert(f->objectName(), f->value());
    drawing_->set_dimensions(dims);
}

void ModelPage::refresh() {
    QStringList entries{"@Model/Model-type"};
    for (const Dimension& d : dimensions)
        entries << QString("@Model/%1").arg(d.key);
    read_values(entries, [this](const Values& v) { show_values(v); });
}

void ModelPage::show_values(const Values& v) {
    showing_ = true;
    // The match ignores case, so "cap" finds "Cap". A kind missing from the list leaves the
    // selection as it was.
    const int i = kind_->findText(v.value("@Model/Model-type", "Cap"), Qt::MatchFixedString);
    if (i >= 0)
        kind_->setCurrentIndex(i);
    for (SettingField* f : fields_) {
        const QString key = "@Model/" + f->objectName();
        // The stored value comes first, then the kind's initial value, then 0. The kind has to be
        // selected before this loop, because the initial value depends on it.
        const QString fallback = initial_value(kind_->currentText(), f->objectName().toUtf8().constData());
        f->set_value(v.value(key, fallback.isEmpty() ? "0" : fallback).toDouble());
    }
    // Runs after the fields are filled, since it also redraws the sketch from their values.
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
    // These are only candidates: the values are worked out here, and the job below finds out which
    // keys the section really lacks.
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
                // A length already stored is kept, so going from Cap to Clip and back does not
                // lose the Cap lengths. After a failed write, ok stays false and no further key is
                // written.
                char* have = ovx_int_get_key(sec.constData(), key.toUtf8().constData());
                if (have == nullptr)
                    ok = ok && ovx_int_change_key(sec.constData(), key.toUtf8().constData(), value.toUtf8().constData());
                // The caller owns the returned string; free() accepts null, so a missing key needs
                // no case of its own.
                std::free(have);
            }
            return ok ? QString() : tr("Could not write the model: is the disk full or the directory read-only?");
        },
        [this](const QString& e) {
            status_->setText(e);
            if (e.isEmpty()) {
                // Reads the section again so that the fields show the lengths just filled in.
                refresh();
                emit settings_written();
            }
        });
}

} // namespace ovix_gui
