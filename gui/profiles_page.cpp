/*
 * Edits the response profiles: a list of profiles, a list of axes, and fields for the axis chosen.
 * refresh reads the profile names on the settings worker and selects one, which leads to
 * load_profile and then show_axis. An edit changes the loaded axes_ at once, so the curve follows,
 * then goes to the store on the worker, and a successful write asks the tracker link to reload.
 * The flag showing_ marks the times when code rather than the user fills the widgets, so that
 * filling them neither loads a profile nor writes settings back.
 */
#include "gui/profiles_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "core/axes/axis_filter.h"
#include "core/prefs/prefs.h"
#include "core/prefs/settings_table.h"
#include "gui/prefs_access.h"
#include "gui/settings_worker.h"
#include "tools/ovix/install_paths.h"

namespace ovix_gui {
namespace {

struct AxisRow {
    axis_t id;
    const char* label;
    const char* unit;
};
// The axis list is filled in this order and its current row indexes this table, so the rows must
// stay in step with the list.
const AxisRow axis_rows[] = {
    {YAW, "Yaw", "degrees"}, {PITCH, "Pitch", "degrees"}, {ROLL, "Roll", "degrees"},
    {TX, "Left / right", "mm"}, {TY, "Up / down", "mm"}, {TZ, "Forward / back", "mm"},
};

// One numeric setting that every axis has. The store key is the axis prefix followed by the
// suffix: "Yaw" and "-deadzone" make "Yaw-deadzone".
struct Param {
    const char* suffix;
    axis_param_t param;
    const char* label;
    FieldRange fallback;
};
// The constructor appends one field to fields_ for each entry, in this order, and show_axis and
// show_filter_rows use the same index for both. A new entry also needs a case in field_of and its
// suffix in delete_profile's list.
const Param params[] = {
    {"-deadzone", AXIS_DEADZONE, "Dead zone", {0, 0.9, false, ""}},
    {"-left-curvature", AXIS_LCURV, "Left curvature", {0, 1, false, ""}},
    {"-right-curvature", AXIS_RCURV, "Right curvature", {0, 1, false, ""}},
    {"-sensitivity", AXIS_MULT, "Sensitivity", {0, 100, false, "times"}},
    {"-left-limit", AXIS_LLIMIT, "Left limit", {0, 1000, false, ""}},
    {"-right-limit", AXIS_RLIMIT, "Right limit", {0, 1000, false, ""}},
    {"-filter", AXIS_FILTER, "Smoothing", {0, 2, false, ""}},
    // The One Euro filter's settings; the type is its own field (filter_type_).
    {"-min-cutoff", AXIS_MIN_CUTOFF, "One-euro min cutoff", {0.01, 50, false, "Hz"}},
    {"-beta", AXIS_BETA, "One-euro beta", {0, 10, false, ""}},
    {"-derivative-cutoff", AXIS_DERIVATIVE_CUTOFF, "One-euro speed cutoff", {0.01, 50, false, "Hz"}},
};

axis_def& def_of(ovx_axes& a, axis_t id) {
    switch (id) {
    case PITCH: return a.pitch_axis;
    case ROLL: return a.roll_axis;
    case YAW: return a.yaw_axis;
    case TX: return a.tx_axis;
    case TY: return a.ty_axis;
    default: return a.tz_axis;
    }
}

// AXIS_FILTER is served by the default case. A parameter added to the table without its own case
// would land there too and overwrite the smoothing factor.
float* field_of(axis_def& d, axis_param_t p) {
    switch (p) {
    case AXIS_DEADZONE: return &d.curve_defs.dead_zone;
    case AXIS_LCURV: return &d.curve_defs.l_curvature;
    case AXIS_RCURV: return &d.curve_defs.r_curvature;
    case AXIS_MULT: return &d.factor;
    case AXIS_LLIMIT: return &d.l_limit;
    case AXIS_RLIMIT: return &d.r_limit;
    case AXIS_MIN_CUTOFF: return &d.min_cutoff;
    case AXIS_BETA: return &d.beta;
    case AXIS_DERIVATIVE_CUTOFF: return &d.derivative_cutoff;
    default: return &d.filter_factor;
    }
}

// Profile sections (those holding a title or response settings) in file order, with their
// titles, as the store read them (so a file the tracking reads, CRLF line ends and all, shows
// the same profiles here). On the worker, after the store was read.
using ProfileList = QList<QPair<QString, QString>>; // section, title
// Takes ownership of names and frees it. A null pointer gives an empty list, and a newline at the
// end adds no empty name.
QStringList lines_of(char* names) {
    const QStringList list = names != nullptr ? QString::fromUtf8(names).split('\n', Qt::SkipEmptyParts) : QStringList();
    std::free(names);
    return list;
}

ProfileList profile_sections() {
    ProfileList found;
    for (const QString& section : lines_of(ovx_int_prefs_sections())) {
        const QByteArray name = section.toUtf8();
        const QStringList keys = lines_of(ovx_int_prefs_keys(name.constData()));
        // A section without a title still counts when some key ends in "-sensitivity"; it is then
        // listed under its section name.
        const bool profile = keys.contains("Title") ||
                             std::any_of(keys.begin(), keys.end(), [](const QString& k) { return k.endsWith("-sensitivity"); });
        if (!profile)
            continue;
        QString title = section;
        if (char* t = ovx_int_get_key(name.constData(), "Title"); t != nullptr) {
            title = QString::fromUtf8(t);
            std::free(t);
        }
        found.append({section, title});
    }
    return found;
}

} // namespace

// Builds the widgets and their connections but loads no profile: axes_ stays null until refresh
// has led to load_profile, so the handlers that use it test for null first.
ProfilesPage::ProfilesPage(TrackerLink& link, QWidget* parent)
    : QWidget(parent), link_(link), profiles_(new QListWidget), axes_list_(new QListWidget),
      enabled_(new QCheckBox(tr("Output on"))), inverted_(new QCheckBox(tr("Inverted"))), filter_type_(new QComboBox),
      curve_(new CurveView),
      status_(new QLabel) {
    profiles_->setObjectName("profile-list");
    profiles_->setMaximumWidth(170);
    axes_list_->setObjectName("axis-list");
    axes_list_->setMaximumWidth(150);
    for (const AxisRow& r : axis_rows)
        axes_list_->addItem(tr(r.label));
    status_->setWordWrap(true);

    auto* new_button = new QPushButton(tr("New"));
    auto* copy_button = new QPushButton(tr("Copy"));
    auto* rename_button = new QPushButton(tr("Rename"));
    auto* delete_button = new QPushButton(tr("Delete"));
    auto* profile_buttons = new QGridLayout;
    profile_buttons->addWidget(new_button, 0, 0);
    profile_buttons->addWidget(copy_button, 0, 1);
    profile_buttons->addWidget(rename_button, 1, 0);
    profile_buttons->addWidget(delete_button, 1, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Profiles")));
    left->addWidget(profiles_, 1);
    left->addLayout(profile_buttons);
    left->addWidget(new QLabel(tr("Axis")));
    left->addWidget(axes_list_, 1);

    auto* form = new QFormLayout;
    response_form_ = form;
    form->setLabelAlignment(Qt::AlignRight);
    auto* flags = new QHBoxLayout;
    flags->addWidget(enabled_);
    flags->addWidget(inverted_);
    flags->addStretch(1);
    form->addRow(QString(), flags);
    filter_type_->setObjectName("-filter-type");
    filter_type_->addItem(tr("Classic"), "Classic");
    filter_type_->addItem(tr("One-euro: steady at rest, quick in motion"), "One-euro");
    form->addRow(tr("Filter"), filter_type_);
    // Connected after the items are added: the first item moves the index from -1 to 0, and
    // filter_type_changed would then index fields_ while it is still empty.
    connect(filter_type_, &QComboBox::currentIndexChanged, this, [this] { filter_type_changed(); });
    for (const Param& p : params) {
        // The range for Yaw is a starting point; show_axis sets the one for the axis chosen.
        auto* f = new SettingField(p.suffix, table_range(OVX_SECTION_PROFILE, (std::string("Yaw") + p.suffix).c_str(), p.fallback));
        fields_.append(f);
        form->addRow(tr(p.label), f);
        // The suffix is captured as a pointer, which stays valid because it points to a string
        // literal in the static table.
        connect(f, &SettingField::committed, this, [this, suffix = p.suffix](double v) { changed(suffix, v); });
    }
    connect(enabled_, &QCheckBox::toggled, this, [this](bool v) { flag_changed("-enabled", v); });
    connect(inverted_, &QCheckBox::toggled, this, [this](bool v) { flag_changed("-inverted", v); });
    auto* settings = new QGroupBox(tr("Response"));
    settings->setLayout(form);
    // The profile's one setting beside the axes': the centre that follows a still head.
    auto* auto_centre = new SettingField("Auto-centre-rate",
                                         table_range(OVX_SECTION_PROFILE, "Auto-centre-rate", {0, 10, false, "degrees per second"}));
    if (const ovx_setting* row = ovx_int_setting_find(OVX_SECTION_PROFILE, "Auto-centre-rate"))
        auto_centre->setToolTip(QString::fromUtf8(row->description));
    // load_profile emits profile_shown after it has replaced axes_, so the rate read here is the
    // new profile's.
    connect(this, &ProfilesPage::profile_shown, auto_centre, [this, auto_centre] {
        auto_centre->set_value(ovx_int_get_auto_centre_rate(axes_));
    });
    connect(auto_centre, &SettingField::committed, this, [this](double v) {
        if (axes_ == nullptr)
            return;
        // The loaded axes are updated along with the file, so showing the rate again from axes_
        // agrees with what was typed.
        axes_->auto_centre_rate = static_cast<float>(v);
        write_value(QString::fromUtf8(axes_->section), "Auto-centre-rate", QString::number(v),
                    [this](const QString& e) { if (e.isEmpty()) link_.reload(); });
    });
    auto* centre_form = new QFormLayout;
    centre_form->addRow(tr("Auto-centre (0 off)"), auto_centre);
    auto* right = new QVBoxLayout;
    right->addWidget(settings);
    right->addLayout(centre_form);
    right->addWidget(curve_, 1);
    right->addWidget(status_);

    auto* page = new QHBoxLayout;
    page->addLayout(left);
    page->addLayout(right, 1);
    setLayout(page);

    // The item is null when the list loses its current row, as on clear; showing_ is set while
    // refresh rebuilds the list, which then picks the profile itself.
    connect(profiles_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!showing_ && item != nullptr)
            load_profile(item->data(Qt::UserRole).toString());
    });
    connect(axes_list_, &QListWidget::currentRowChanged, this, [this] { show_axis(); });
    connect(new_button, &QPushButton::clicked, this, [this] { ask_new_profile(false); });
    connect(copy_button, &QPushButton::clicked, this, [this] { ask_new_profile(true); });
    connect(rename_button, &QPushButton::clicked, this, &ProfilesPage::ask_new_title);
    connect(delete_button, &QPushButton::clicked, this, &ProfilesPage::delete_profile);
    auto* marker = new QTimer(this);
    marker->setInterval(1000 / OVX_VIEW_FPS);
    connect(marker, &QTimer::timeout, this, &ProfilesPage::update_marker);
    marker->start();
    // Selects Yaw once everything is connected. show_axis runs from this with axes_ still null, so
    // it sets up the curve and leaves the fields alone.
    axes_list_->setCurrentRow(0);
}

// The page owns axes_ from the moment load_profile takes it over.
ProfilesPage::~ProfilesPage() { ovx_int_close_axes(&axes_); }

// Searches the fields made from the params table by object name and gives null when none matches.
// The filter type box and the auto-centre field are not in fields_, so they are not found here.
SettingField* ProfilesPage::field(const QString& suffix) const {
    for (SettingField* f : fields_)
        if (f->objectName() == suffix)
            return f;
    return nullptr;
}

// Rebuilds the profile list from the store and shows the profile named by profile_. Callers that
// want another one shown set profile_ first, as create_profile and retitle_profile do; the results
// travel from the worker to the page in the two shared objects.
void ProfilesPage::refresh() {
    auto names = std::make_shared<ProfileList>();
    auto chosen = std::make_shared<bool>(false);
    settings_worker().post([names, chosen] {
                               // The store is read first because both calls after it look things
                               // up in what was read.
                               ovx_int_read_prefs(nullptr, true);
                               *chosen = device_chosen();
                               *names = profile_sections();
                               return QString();
                           },
                           [this, names, chosen](const QString&) {
                               // Loading a profile writes the Default one where it is missing:
                               // not before the user has chosen a device, or a fresh home
                               // would get a file that names none.
                               if (!*chosen) {
                                   profiles_->clear();
                                   status_->setText(tr("No settings yet: choose your camera on the Device page "
                                                       "first; the Default profile appears then."));
                                   return;
                               }
                               // Holds off the load in the currentItemChanged handler while items
                               // come and go; it must be cleared again before setCurrentItem
                               // below, whose signal is what loads the profile.
                               showing_ = true;
                               profiles_->clear();
                               QListWidgetItem* shown = nullptr;
                               for (const auto& [section, title] : *names) {
                                   auto* item = new QListWidgetItem(title, profiles_);
                                   // The title is kept, not the section name, since load_profile
                                   // and profile_ go by title. A section [Profile2] titled
                                   // "Flight" is loaded as "Flight", and its section name appears
                                   // in the tooltip.
                                   item->setData(Qt::UserRole, title);
                                   item->setToolTip(tr("Section [%1]").arg(section));
                                   // A match with profile_ wins wherever it stands, while Default
                                   // is taken only if nothing was found before it. With profile_
                                   // "Racing", both the order Default, Racing and the order
                                   // Racing, Default end on Racing.
                                   if (title == profile_ || (shown == nullptr && title == "Default"))
                                       shown = item;
                               }
                               // Neither the wanted profile nor Default is listed: take the first
                               // one.
                               if (shown == nullptr && profiles_->count() > 0)
                                   shown = profiles_->item(0);
                               showing_ = false;
                               // Selecting the item loads it through the signal; with an empty
                               // list there is nothing to select, so Default is loaded directly.
                               if (shown != nullptr)
                                   profiles_->setCurrentItem(shown);
                               else
                                   load_profile("Default");
                           });
}

namespace {

// Axes loaded on the worker, closed unless the page takes them (a window closed before the
// answer came takes none).
struct LoadedAxes {
    ovx_axes_t axes = nullptr;
    LoadedAxes() = default;
    // A copy would close the same axes a second time in its destructor.
    LoadedAxes(const LoadedAxes&) = delete;
    LoadedAxes& operator=(const LoadedAxes&) = delete;
    ~LoadedAxes() { ovx_int_close_axes(&axes); }
};

} // namespace

// Loads into a separate LoadedAxes on the worker and swaps it in on the UI thread. If the load
// fails, the page keeps the axes and profile it had, and the new handle is closed along with the
// last reference to loaded.
void ProfilesPage::load_profile(const QString& section) {
    auto loaded = std::make_shared<LoadedAxes>();
    settings_worker().post(
        [section, loaded] {
            ovx_int_init_axes(&loaded->axes, section.toUtf8().constData());
            return loaded->axes != nullptr && loaded->axes->initialized
                       ? QString()
                       : tr("Profile %1 could not be read from ~/.config/ovix/ovix1.conf.").arg(section);
        },
        [this, section, loaded](const QString& e) {
            if (!e.isEmpty()) {
                status_->setText(e);
                return;
            }
            ovx_int_close_axes(&axes_);
            // Leaves null behind, so the LoadedAxes destructor does not close the axes the page
            // now owns. The curve was given the old handle, which is why show_axis has to follow
            // before this answer ends.
            axes_ = std::exchange(loaded->axes, nullptr);
            profile_ = section;
            emit profile_shown(section);
            status_->setText(tr("Profile %1: changes apply to a running tracker at once.").arg(section));
            show_axis();
        });
}

// Fills the curve and the fields from axes_ for the current axis. It runs on each change of axis
// and after each profile load.
void ProfilesPage::show_axis() {
    // currentRow is -1 when no row is selected; the first axis then stands in.
    const int row = std::max(0, axes_list_->currentRow());
    const AxisRow& r = axis_rows[row];
    curve_->set_axis(axes_, r.id, tr(r.unit));
    if (axes_ == nullptr)
        return;
    // setChecked and setCurrentIndex emit the same signals as a click, and flag_changed and
    // filter_type_changed return early on this flag instead of writing the values back.
    showing_ = true;
    enabled_->setChecked(ovx_int_get_axis_bool_param(axes_, r.id, AXIS_ENABLED));
    inverted_->setChecked(ovx_int_get_axis_bool_param(axes_, r.id, AXIS_INVERTED));
    filter_type_->setCurrentIndex(ovx_int_get_axis_filter_type(axes_, r.id) == OVX_FILTER_ONE_EURO ? 1 : 0);
    // Called directly because setCurrentIndex emits nothing when the index stays the same.
    show_filter_rows();
    // Ranges and units differ per axis (degrees or millimetres, the limits' ranges).
    const std::string prefix = def_of(*axes_, r.id).prefix != nullptr ? def_of(*axes_, r.id).prefix : "Yaw";
    for (size_t i = 0; i < std::size(params); ++i) {
        SettingField* f = fields_[static_cast<int>(i)];
        FieldRange fallback = params[i].fallback;
        // The limits are in the axis's own unit, degrees for Yaw and mm for TX, which the shared
        // table cannot hold; the dead zone and curvatures keep their empty unit.
        if (fallback.unit.isEmpty() && (params[i].param == AXIS_LLIMIT || params[i].param == AXIS_RLIMIT))
            fallback.unit = tr(r.unit);
        f->set_range(table_range(OVX_SECTION_PROFILE, (prefix + params[i].suffix).c_str(), fallback));
        f->set_value(ovx_int_get_axis_param(axes_, r.id, params[i].param));
    }
    showing_ = false;
    update_marker();
}

// Stores the number in axes_ first, so the curve shows it without waiting for the disk, then
// writes the key on the worker. The tracker link reloads only after a successful write, since
// there is nothing new to read before that.
void ProfilesPage::changed(const char* suffix, double value) {
    if (axes_ == nullptr)
        return;
    const axis_t id = axis_rows[std::max(0, axes_list_->currentRow())].id;
    axis_def& d = def_of(*axes_, id);
    for (const Param& p : params)
        if (std::string(p.suffix) == suffix)
            *field_of(d, p.param) = static_cast<float>(value);
    // Cleared after the new number is in place and before the repaint is requested, so the curve
    // is not drawn from a state marked valid for the old number.
    d.valid = false;
    curve_->update();
    // Copied out here on the UI thread: the worker job must not reach into axes_, which another
    // load may close in the meantime.
    const QString section = QString::fromUtf8(axes_->section), key = QString(d.prefix) + suffix;
    settings_worker().post(
        [section, key, value] {
            return ovx_int_change_key_flt(section.toUtf8().constData(), key.toUtf8().constData(), static_cast<float>(value))
                       ? QString()
                       : tr("Could not write %1: is the disk full or the directory read-only?").arg(key);
        },
        [this](const QString& e) { if (e.isEmpty()) link_.reload(); });
}

// Serves both check boxes: "-enabled" sets the enabled flag, any other suffix the inverted one.
// The file gets "Yes" or "No".
void ProfilesPage::flag_changed(const char* suffix, bool value) {
    if (axes_ == nullptr || showing_)
        return;
    const axis_t id = axis_rows[std::max(0, axes_list_->currentRow())].id;
    axis_def& d = def_of(*axes_, id);
    (std::string(suffix) == "-enabled" ? d.enabled : d.inverted) = value;
    curve_->update();
    const QString section = QString::fromUtf8(axes_->section), key = QString(d.prefix) + suffix;
    write_value(section, key, value ? "Yes" : "No", [this](const QString& e) { if (e.isEmpty()) link_.reload(); });
}

// Shows the rows that belong to the chosen filter: Classic shows Smoothing and hides the three
// One-euro rows, One-euro does the reverse. Rows in neither group are left as they are.
void ProfilesPage::show_filter_rows() {
    const bool one_euro = filter_type_->currentData().toString() == "One-euro";
    for (size_t i = 0; i < std::size(params); ++i) {
        const std::string suffix = params[i].suffix;
        const bool classic_only = suffix == "-filter";
        const bool one_euro_only = suffix == "-min-cutoff" || suffix == "-beta" || suffix == "-derivative-cutoff";
        if (classic_only || one_euro_only)
            response_form_->setRowVisible(fields_[static_cast<int>(i)], classic_only ? !one_euro : one_euro);
    }
}

// The rows follow the box in every case, but the type is stored only when a profile is loaded and
// the change came from the user.
void ProfilesPage::filter_type_changed() {
    show_filter_rows();
    if (axes_ == nullptr || showing_)
        return;
    const axis_t id = axis_rows[std::max(0, axes_list_->currentRow())].id;
    axis_def& d = def_of(*axes_, id);
    // The item's data, not its translated label, goes into the file, so the stored word is the
    // same in every language.
    const QString name = filter_type_->currentData().toString();
    d.filter_type = name == "One-euro" ? OVX_FILTER_ONE_EURO : OVX_FILTER_CLASSIC;
    const QString section = QString::fromUtf8(axes_->section), key = QString(d.prefix) + "-filter-type";
    write_value(section, key, name, [this](const QString& e) { if (e.isEmpty()) link_.reload(); });
}

// Runs on the timer and at the end of show_axis, and skips the work while the page is hidden. The
// marker takes the axis's raw pose value.
void ProfilesPage::update_marker() {
    if (!isVisible())
        return;
    const TrackerSnapshot s = link_.snapshot();
    // NaN stands for "no pose" and is what the curve gets unless the tracker is running and has
    // one; zero would look like a real position.
    float raw = std::numeric_limits<float>::quiet_NaN();
    if (s.have_pose && s.state == RUNNING) {
        switch (axis_rows[std::max(0, axes_list_->currentRow())].id) {
        case PITCH: raw = s.pose.raw_pitch; break;
        case YAW: raw = s.pose.raw_yaw; break;
        case ROLL: raw = s.pose.raw_roll; break;
        case TX: raw = s.pose.raw_tx; break;
        case TY: raw = s.pose.raw_ty; break;
        default: raw = s.pose.raw_tz; break;
        }
    }
    curve_->set_marker(raw);
}

void ProfilesPage::ask_new_profile(bool copy) {
    const QString name = QInputDialog::getText(this, copy ? tr("Copy profile") : tr("New profile"),
                                               tr("Name of the new profile:"));
    // A cancelled dialog returns an empty string, so cancelling and entering only spaces both do
    // nothing.
    if (!name.trimmed().isEmpty())
        create_profile(name, copy);
}

void ProfilesPage::ask_new_title() {
    if (profile_.isEmpty())
        return;
    const QString title = QInputDialog::getText(this, tr("Rename profile"), tr("Title of %1:").arg(profile_));
    if (!title.trimmed().isEmpty())
        retitle_profile(title);
}

// Adds a section on the worker and, for a copy, writes the source profile's numeric settings and
// filter types into it. The result made holds the new section's name once it exists, which lets
// the answer tell "nothing was added" from "added but not fully written".
void ProfilesPage::create_profile(const QString& name, bool copy) {
    const QString from = profile_;
    auto made = std::make_shared<QString>();
    settings_worker().post(
        [name, from, copy, made] {
            const QByteArray title = name.trimmed().toUtf8();
            if (const char* why = ovx_int_prefs_title_problem(title.constData()))
                return tr("Could not add the profile: its name holds %1.").arg(QString::fromUtf8(why));
            char* section = ovx_int_add_profile(title.constData());
            if (section == nullptr)
                return tr("Could not add a profile: is the disk full or the directory read-only?");
            bool ok = true;
            if (copy) {
                ovx_axes_t src = nullptr;
                ovx_int_init_axes(&src, from.toUtf8().constData());
                // The && chain stops at the first failed write: once ok is false, no further key
                // is written.
                for (const AxisRow& r : axis_rows) {
                    for (const Param& p : params)
                        ok = ok && ovx_int_change_key_flt(section, (QString(def_of(*src, r.id).prefix) + p.suffix).toUtf8().constData(),
                                                          ovx_int_get_axis_param(src, r.id, p.param));
                    ok = ok && ovx_int_change_key(section, (QString(def_of(*src, r.id).prefix) + "-filter-type").toUtf8().constData(),
                                                  ovx_int_filter_type_name(ovx_int_get_axis_filter_type(src, r.id)));
                }
                ovx_int_close_axes(&src);
            }
            *made = QString::fromUtf8(section);
            // The section name was handed over by ovx_int_add_profile; it is freed after its last
            // use as a key and after the copy into made.
            std::free(section);
            return ok ? QString() : tr("Could not write the new profile completely.");
        },
        [this, made, name](const QString& e) {
            if (made->isEmpty()) {
                status_->setText(e); // nothing was written: the page stays as it is
                return;
            }
            // Trimmed as on the worker, so that refresh finds the new title in the list and
            // selects it. This also happens when the copy stopped partway, because the section
            // exists by then.
            profile_ = name.trimmed(); // the new profile is the one shown next
            refresh();
        });
}

// Changes the Title key and leaves the section name as it is, so the settings stay where they are.
void ProfilesPage::retitle_profile(const QString& title) {
    if (axes_ == nullptr)
        return;
    const QString t = title.trimmed();
    write_value(QString::fromUtf8(axes_->section), "Title", t, [this, t](const QString& e) {
        if (!e.isEmpty())
            return;
        // Set only after the write succeeded and before refresh, which looks for this title; with
        // the old one it would fall back to Default or the first profile.
        profile_ = t; // tracking and the list know a profile by its title
        refresh();
    });
}

// Deletes a profile key by key. Without a title and sensitivities, profile_sections no longer
// counts the section as a profile, and with profile_ cleared the refresh that follows goes to
// Default, or to the first profile if there is none.
void ProfilesPage::delete_profile() {
    if (axes_ == nullptr || profile_ == "Default") {
        status_->setText(tr("The Default profile stays: applications that name none use it."));
        return;
    }
    const QString section = QString::fromUtf8(axes_->section);
    // Two keys of the profile itself plus 13 for each of the six axes, 80 in all. A key missing
    // from this list would stay in the file.
    QStringList keys{"Title", "Auto-centre-rate"};
    for (const AxisRow& r : axis_rows)
        for (const char* suffix : {"-enabled", "-inverted", "-deadzone", "-left-curvature", "-right-curvature",
                                   "-sensitivity", "-left-limit", "-right-limit", "-filter", "-filter-type",
                                   "-min-cutoff", "-beta", "-derivative-cutoff"})
            keys << QString(def_of(*axes_, r.id).prefix) + suffix;
    settings_worker().post(
        [section, keys] {
            bool ok = true;
            // The call stands before "&& ok" so that it runs for each key even after a failure,
            // removing as much as possible; the null value asks for the key's removal.
            for (const QString& k : keys)
                ok = ovx_int_change_key(section.toUtf8().constData(), k.toUtf8().constData(), nullptr) && ok;
            return ok ? QString() : tr("Could not delete the profile completely.");
        },
        [this](const QString&) { profile_.clear(); refresh(); });
}

} // namespace ovix_gui
