/*
 * Shows the capture device's settings and the devices found on this machine, and writes changes
 * back. Values come in through refresh() and show_values(); the widgets' slots send theirs out
 * through the settings worker or write_value(), and a successful write emits settings_written() so
 * that a tracker can read the file again. The device list takes a separate path: probe() runs the
 * ovix command and probe_finished() parses its text into the camera box and modes_, from which
 * show_modes() fills the capture modes. The kind selected decides, through show_rows(), which rows
 * are visible.
 */
#include "gui/device_page.h"

#include <arpa/inet.h>


#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/prefs/prefs.h"
#include "core/prefs/settings_table.h"
#include "gui/device_choice.h"
#include "gui/orientation_choice.h"
#include "gui/settings_worker.h"
#include "tools/ovix/install_paths.h"

namespace ovix_gui {
namespace {

struct Kind {
    const char* label;
    ovix_cli::Device device;
    const char* capture_device; // the section's Capture-device
};
// The order matters: the kind box is filled from this array, so its index is used directly as an
// index here, and the camera slot in the constructor knows the two webcam kinds as 1 and 2.
const Kind kinds[] = {
    {"TrackIR / SmartNav (USB)", ovix_cli::Device::tir, "Tir"},
    {"Webcam, infrared points", ovix_cli::Device::webcam, "Webcam"},
    {"Webcam, face", ovix_cli::Device::webcam_face, "Webcam-face"},
    {"Wiimote (through mote_relay)", ovix_cli::Device::wiimote, "Wiimote"},
    {"Poses over UDP (other head-tracking software)", ovix_cli::Device::udp, "Udp"},
};

struct Numeric {
    const char* section; // "@Input" or "Global"
    const char* key;
    const char* label;
    FieldRange fallback;
};
const Numeric numerics[] = {
    {"@Input", "Threshold", "Threshold", {30, 253, true, "level"}},
    {"@Input", "Min-blob", "Smallest blob", {0, 16777216, true, "pixels"}},
    {"@Input", "Max-blob", "Largest blob", {0, 16777216, true, "pixels"}},
    {"@Input", "Field-of-view", "Field of view", {10, 170, false, "degrees"}},
    {"@Input", "Port", "UDP port", {1, 65535, true, ""}},
    // Where the camera sits against the screen; `ovix calibrate camera` measures pitch and roll.
    {"Global", "Camera-pitch", "Camera looks down", {-80, 80, false, "degrees"}},
    {"Global", "Camera-yaw", "Camera turned", {-90, 90, false, "degrees"}},
    {"Global", "Camera-roll", "Camera rolled", {-90, 90, false, "degrees"}},
};

// Whether a device-section key of the settings table belongs to a device kind.
bool device_uses(const char* key, const char* capture_device) {
    const ovx_setting* s = ovx_int_setting_find(OVX_SECTION_DEVICE, key);
    // A key the table does not know counts as used, so its row stays visible instead of vanishing
    // for every kind.
    return s == nullptr || ovx_int_setting_applies_to(s, capture_device);
}

QString yes_no(bool v) { return v ? "Yes" : "No"; }

} // namespace

DevicePage::DevicePage(QWidget* parent) : QWidget(parent), kind_(new QComboBox), camera_(new QComboBox), mode_(new QComboBox),
    orientation_(new QComboBox), learn_(new QCheckBox(tr("Learn my face"))), relearn_(new QPushButton(tr("Relearn now"))),
    listen_(new QLineEdit), status_(new QLabel), devices_(new QPlainTextEdit),
    relay_(new QPushButton(tr("Start mote_relay"))), controls_(new ControlsBox) {
    kind_->setObjectName("device-kind");
    for (const Kind& k : kinds)
        kind_->addItem(tr(k.label));
    camera_->setObjectName("device-camera");
    // Editable, so that a saved name can be shown even when the listing has not run yet or the
    // camera is unplugged.
    camera_->setEditable(true);
    camera_->setMinimumWidth(260);
    camera_->setToolTip(tr("The webcam's name as the list below shows it"));
    status_->setWordWrap(true);
    status_->setObjectName("device-status");

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(tr("Device kind"), kind_);
    form->addRow(tr("Camera"), camera_);
    mode_->setObjectName("device-mode");
    mode_->setToolTip(tr("Frame size and rate the webcam delivers"));
    form->addRow(tr("Capture mode"), mode_);
    for (const Numeric& n : numerics) {
        // "@Input" is no real section name: it stands for the section that Global's Input names.
        // The table is therefore asked by section kind, while the name itself is looked up when
        // something is written.
        const int kind = std::string(n.section) == "Global" ? OVX_SECTION_GLOBAL : OVX_SECTION_DEVICE;
        auto* f = new SettingField(n.key, table_range(kind, n.key, n.fallback));
        if (const ovx_setting* row = ovx_int_setting_find(static_cast<ovx_section_kind>(kind), n.key))
            f->setToolTip(QString::fromUtf8(row->description));
        // Kept on the widget because the slot below, show_rows() and show_values() all need the
        // section again; the key they pair it with is the field's object name.
        f->setProperty("section", n.section);
        fields_.append(f);
        form->addRow(tr(n.label), f);
        connect(f, &SettingField::committed, this, [this, f](double v) {
            const QString section = f->property("section").toString();
            const QString key = f->objectName();
            // QString::number() on a double keeps six significant digits, so a blob size of
            // 16777216 would be written as 1.67772e+07. Whole-number settings go through long long
            // and keep all their digits.
            const QString text = f->range().integer ? QString::number(static_cast<long long>(v)) : QString::number(v);
            settings_worker().post(
                [section, key, text] {
                    // Resolved inside the job, so the entry goes to the section that Input names
                    // at the time of writing. An empty answer means no device was set up yet, and
                    // nothing is written.
                    QString s = section == "@Input" ? global_section("Input") : section;
                    if (s.isEmpty())
                        return tr("Choose the device kind first.");
                    return ovx_int_change_key(s.toUtf8().constData(), key.toUtf8().constData(), text.toUtf8().constData())
                               ? QString()
                               : tr("Could not write %1: is the disk full or the directory read-only?").arg(key);
                },
                [this](const QString& e) { if (e.isEmpty()) emit settings_written(); });
        });
    }
    // The UDP input's address: this machine only unless the user opens it to the network.
    listen_->setObjectName("Listen-address");
    if (const ovx_setting* row = ovx_int_setting_find(OVX_SECTION_DEVICE, "Listen-address"))
        listen_->setToolTip(QString::fromUtf8(row->description));
    form->addRow(tr("Listen on"), listen_);
    connect(listen_, &QLineEdit::editingFinished, this, [this] {
        const QString address = listen_->text().trimmed();
        const QByteArray text = address.toUtf8();
        // Room for either family: an IPv6 address fills its 16 bytes and an IPv4 address the first
        // 4. The parsed bytes are not used, since just the return value counts: 1 for a numeric
        // address, so host names and an empty field are refused and nothing is written.
        in6_addr parsed{};
        if (inet_pton(AF_INET, text.constData(), &parsed) != 1 && inet_pton(AF_INET6, text.constData(), &parsed) != 1) {
            status_->setText(tr("'%1' is not an IP address: 127.0.0.1 takes poses from this machine only, "
                                "one of its LAN addresses (or 0.0.0.0) from others too.").arg(address));
            return;
        }
        write_device_entries({{"Listen-address", address}});
    });

    orientation_->setObjectName("device-orientation");
    for (int v = 0; v < orientation_count; ++v)
        orientation_->addItem(orientation_words(v), v);
    orientation_->setToolTip(tr("How the camera is mounted: the Live view's picture shows what it sees"));
    form->addRow(tr("Orientation"), orientation_);
    connect(orientation_, &QComboBox::activated, this, [this](int i) {
        // The number written is the item's data, not its position, and show_values() finds the
        // item by the same data.
        write_value("Global", "Camera-orientation", QString::number(orientation_->itemData(i).toInt()),
                    [this](const QString& e) {
                        // On success the error text is empty, which also clears an older message.
                        status_->setText(e);
                        if (e.isEmpty())
                            emit settings_written();
                    });
    });

    // The landmark tracker learns the user's face from the first still frontal frames of a run.
    learn_->setObjectName("device-learn-face");
    learn_->setToolTip(tr("The Face-landmarks model learns your own face while you first look into the camera "
                          "after tracking starts; off, it uses a generic face"));
    relearn_->setObjectName("device-relearn");
    relearn_->setToolTip(tr("Restarts the window's tracker, which learns your face again: look straight into "
                            "the camera for a moment"));
    auto* learn_row = new QWidget;
    auto* ll = new QHBoxLayout(learn_row);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(learn_);
    ll->addWidget(relearn_);
    ll->addStretch(1);
    // The form knows this row by its container, not by the check box inside it, so hiding the row
    // and asking row_shown() both need this pointer.
    learn_row_ = learn_row;
    form->addRow(tr("Face"), learn_row);
    // clicked comes from the user alone; the setChecked() in show_values() does not raise it, so
    // showing a value does not write it.
    connect(learn_, &QCheckBox::clicked, this, [this](bool on) { write_device_entries({{"Learn-face", yes_no(on)}}); });
    connect(relearn_, &QPushButton::clicked, this, &DevicePage::relearn_requested);

    form->addRow(QString(), status_);
    form_ = form;
    auto* settings = new QGroupBox(tr("Capture device"));
    settings->setLayout(form);

    devices_->setReadOnly(true);
    devices_->setObjectName("device-list");
    devices_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    devices_->setPlaceholderText(tr("Looking for cameras..."));
    auto* rescan = new QPushButton(tr("Look again"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(rescan);
    buttons->addWidget(relay_);
    buttons->addStretch(1);
    auto* list_box = new QGroupBox(tr("Devices on this machine"));
    auto* list_layout = new QVBoxLayout;
    list_layout->addWidget(devices_);
    list_layout->addLayout(buttons);
    list_box->setLayout(list_layout);

    auto* page = new QVBoxLayout;
    page->addWidget(settings);
    page->addWidget(controls_);
    page->addWidget(list_box, 1);
    setLayout(page);

    // activated is raised by the user's choice and leads to a write, while currentIndexChanged
    // also follows changes made by the program and merely updates the rows. The latter is
    // connected after the box was filled and form_ was set, because adding the first item already
    // changes the index and show_rows() needs the form.
    connect(kind_, &QComboBox::activated, this, &DevicePage::kind_chosen);
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { show_rows(); });
    connect(camera_, &QComboBox::currentTextChanged, this, [this] { show_modes(); });
    connect(camera_, &QComboBox::activated, this, [this] {
        const int k = kind_->currentIndex();
        if (k == 1 || k == 2)
            write_device_entries({{"Capture-device-id", camera_->currentText().trimmed()}});
    });
    connect(mode_, &QComboBox::activated, this, [this](int i) {
        // "640 x 480, 30 fps" -> Resolution "640 x 480", Fps "30/1" (a rate with a fraction in
        // thousandths).
        const QString text = mode_->itemText(i);
        const QString size = text.section(',', 0, 0).trimmed();
        const double fps = text.section(',', 1).remove("fps").trimmed().toDouble();
        // A rate of 30 equals its whole part and becomes "30/1"; 29.97 does not, and becomes
        // "29970/1000". show_values() divides the two numbers to get back to the listed text.
        const QString rate = fps == static_cast<int>(fps) ? QString("%1/1").arg(static_cast<int>(fps))
                                                          : QString("%1/1000").arg(qRound(fps * 1000));
        write_device_entries({{"Resolution", size}, {"Fps", rate}});
    });
    connect(rescan, &QPushButton::clicked, this, &DevicePage::probe);
    connect(relay_, &QPushButton::clicked, this, [this] {
        const QString relay = QString::fromStdString(ovix_cli::program_dir()) + "/mote_relay";
        // Started detached, so the relay goes on running when this window closes.
        if (!QProcess::startDetached(relay, {}))
            status_->setText(tr("mote_relay could not be started (%1): is it installed?").arg(relay));
        else
            status_->setText(tr("mote_relay started: click Connect there and press 1+2 on the Wiimote."));
    });
    connect(&probe_, &QProcess::finished, this, &DevicePage::probe_finished);
    // A program that cannot be started raises this signal but never finished, so without this slot
    // the list would go on saying that it is looking for cameras.
    connect(&probe_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError) {
        devices_->setPlainText(tr("The device list could not be read: the ovix command is missing beside "
                                  "ovix-gui (%1).").arg(probe_.program()));
    });
}

QString DevicePage::capture_device() const {
    // The index is -1 while the box has no selection; the answer is then an empty string.
    const int k = kind_->currentIndex();
    return k >= 0 && k < static_cast<int>(std::size(kinds)) ? QString(kinds[k].capture_device) : QString();
}

bool DevicePage::row_shown(QWidget* field) const {
    // getWidgetPosition() reports row -1 for a widget that is not in the form, which counts as not
    // shown. The role is not used, but the call wants a place for it.
    int row = -1;
    QFormLayout::ItemRole role{};
    form_->getWidgetPosition(field, &row, &role);
    return row >= 0 && form_->isRowVisible(row);
}

// Only what the device kind uses, as the settings table says: a TrackIR has no camera name,
// a face webcam no threshold, a Wiimote neither.
void DevicePage::show_rows() {
    const QByteArray device = capture_device().toUtf8();
    // Resolution stands for webcams as a whole here: the camera and mode rows appear for the kinds
    // that use this key.
    const bool webcam = device_uses("Resolution", device.constData());
    form_->setRowVisible(camera_, webcam);
    form_->setRowVisible(mode_, webcam);
    for (SettingField* f : fields_)
        if (f->property("section").toString() == "@Input")
            form_->setRowVisible(f, device_uses(f->objectName().toUtf8().constData(), device.constData()));
    form_->setRowVisible(learn_row_, device_uses("Learn-face", device.constData()));
    form_->setRowVisible(listen_, device_uses("Listen-address", device.constData()));
    // A pose that arrives whole comes from no camera of ours to mount.
    form_->setRowVisible(orientation_, device != "Udp");
}

SettingField* DevicePage::field(const QString& key) const {
    for (SettingField* f : fields_)
        if (f->objectName() == key)
            return f;
    return nullptr;
}

void DevicePage::write_device_entries(const QList<QPair<QString, QString>>& entries) {
    // The first function does the file work as a job of the settings worker and returns an error
    // text, empty on success; the second receives that text. The entries are captured by copy
    // because the job can outlive the caller's list.
    settings_worker().post(
        [entries] {
            const QString section = global_section("Input");
            if (section.isEmpty())
                return tr("Choose the device kind first.");
            // Stops at the first entry that fails. Those before it stay written: with Resolution
            // and Fps, a failure on Fps leaves the new Resolution in the file.
            for (const auto& [key, value] : entries)
                if (!ovx_int_change_key(section.toUtf8().constData(), key.toUtf8().constData(), value.toUtf8().constData()))
                    return tr("Could not write %1: is the disk full or the directory read-only?").arg(key);
            return QString();
        },
        [this](const QString& e) {
            status_->setText(e.isEmpty() ? tr("Saved in ~/.config/ovix/ovix1.conf.") : e);
            if (e.isEmpty())
                emit settings_written();
        });
}

void DevicePage::show_modes() {
    // Remembered because clear() drops the selection. If the new list offers the same text it is
    // selected again; otherwise setCurrentText() finds no match in this box, which is not
    // editable, and the first mode stays selected. A camera without listed modes gives an empty,
    // disabled box.
    const QString current = mode_->currentText();
    mode_->clear();
    mode_->addItems(modes_.value(camera_->currentText().trimmed()));
    mode_->setEnabled(mode_->count() > 0);
    if (!current.isEmpty())
        mode_->setCurrentText(current);
}

void DevicePage::refresh() {
    // show_values() looks its values up under these same names, so an entry it is to show must be
    // requested here too.
    QStringList entries{"Global/Input", "@Input/Capture-device", "@Input/Capture-device-id", "@Input/Resolution",
                        "@Input/Fps"};
    for (const Numeric& n : numerics)
        entries << QString("%1/%2").arg(n.section, n.key);
    entries << "Global/Camera-orientation" << "@Input/Learn-face" << "@Input/Listen-address";
    read_values(entries, [this](const Values& v) { show_values(v); });
    controls_->refresh();
}

void DevicePage::show_values(const Values& v) {
    // While this is set kind_chosen() returns at once, so showing the stored kind cannot write it
    // back.
    showing_ = true;
    const QString type = v.value("@Input/Capture-device");
    // The box holds one item per element of kinds, so i fits both. A type that matches none leaves
    // the selection as it was.
    for (int i = 0; i < kind_->count(); ++i)
        if (type.compare(kinds[i].capture_device, Qt::CaseInsensitive) == 0)
            kind_->setCurrentIndex(i);
    if (v.contains("@Input/Capture-device-id"))
        camera_->setCurrentText(v.value("@Input/Capture-device-id"));
    // Setting the camera's text above refreshes the modes only if the text changed, hence the
    // explicit call. It must come before the stored mode is shown, because it rebuilds the list.
    show_modes();
    if (v.contains("@Input/Resolution")) {
        const QStringList rate = v.value("@Input/Fps").split('/');
        // "30/1" gives 30 and so "640 x 480, 30 fps", spelled as probe_finished() spells it;
        // "30000/1001" shows as 29.97. Without two parts, or with a denominator that is not above
        // zero, the rate shows as 0 instead of being divided.
        const double fps = rate.size() == 2 && rate[1].toDouble() > 0 ? rate[0].toDouble() / rate[1].toDouble() : 0;
        const QString mode = QString("%1, %2 fps").arg(v.value("@Input/Resolution")).arg(fps);
        // A stored mode that the listing lacks, or that is shown before the listing ran, is added
        // as an item, since this box can select nothing but its items. It is then enabled, because
        // show_modes() disables an empty box.
        if (mode_->findText(mode) < 0)
            mode_->addItem(mode);
        mode_->setCurrentText(mode);
        mode_->setEnabled(true);
    }
    for (SettingField* f : fields_) {
        const QString e = QString("%1/%2").arg(f->property("section").toString(), f->objectName());
        if (v.contains(e))
            f->set_value(v.value(e).toDouble());
        else if (const ovx_setting* s = ovx_int_setting_find_any(f->objectName().toUtf8().constData());
                 s != nullptr && s->default_value != nullptr)
            f->set_value(QString(s->default_value).toDouble());
    }
    const int orientation = v.value("Global/Camera-orientation", "0").toInt();
    // findData() answers -1 for a number without an item, and the first orientation is shown
    // instead of an empty box.
    orientation_->setCurrentIndex(std::max(0, orientation_->findData(orientation)));
    // The table's default where the section says nothing.
    const ovx_setting* learn = ovx_int_setting_find(OVX_SECTION_DEVICE, "Learn-face");
    const QString learn_default = learn != nullptr && learn->default_value != nullptr ? learn->default_value : "Yes";
    // Anything but "No", in whatever case, shows as checked.
    learn_->setChecked(v.value("@Input/Learn-face", learn_default).compare("No", Qt::CaseInsensitive) != 0);
    const ovx_setting* listen = ovx_int_setting_find(OVX_SECTION_DEVICE, "Listen-address");
    listen_->setText(v.value("@Input/Listen-address", listen != nullptr ? listen->default_value : ""));
    // Called even though a change of kind does so too: if the stored kind was already selected, as
    // the first one is from the start, no signal came and the rows would not have been set.
    show_rows();
    status_->setText(type.isEmpty() ? tr("No device chosen yet: pick its kind above.") : QString());
    showing_ = false;
}

void DevicePage::kind_chosen(int index) {
    if (showing_ || index < 0 || index >= static_cast<int>(std::size(kinds)))
        return;
    const ovix_cli::Device d = kinds[index].device;
    const bool webcam = d == ovix_cli::Device::webcam || d == ovix_cli::Device::webcam_face;
    // The camera's name goes along for the two webcam kinds; for others it is empty, even if the
    // hidden box still holds a name.
    const std::string id = webcam ? camera_->currentText().trimmed().toStdString() : std::string();
    status_->setText(tr("Writing..."));
    settings_worker().post([d, id] { return QString::fromStdString(choose_device(d, id)); },
                           [this](const QString& e) {
                               status_->setText(e.isEmpty() ? tr("Saved in ~/.config/ovix/ovix1.conf.") : e);
                               if (e.isEmpty()) {
                                   // Read back because choosing a kind can add entries and changes
                                   // which section @Input means, so the fields may be out of date.
                                   refresh();
                                   emit device_chosen();
                                   emit settings_written();
                               }
                           });
}

void DevicePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!probed_)
        probe();
}

void DevicePage::probe() {
    // Set before the outcome is known: a listing that fails is not tried again each time the page
    // is shown, but when the user asks for it.
    probed_ = true;
    // A QProcess runs one program at a time, so a request during a listing is dropped and the
    // running one fills the page.
    if (probe_.state() != QProcess::NotRunning)
        return;
    probe_.setProgram(QString::fromStdString(ovix_cli::program_dir()) + "/ovix");
    probe_.setArguments({"devices"});
    // The listing is on standard output; standard error carries log lines.
    probe_.setProcessChannelMode(QProcess::SeparateChannels);
    probe_.start();
}

void DevicePage::probe_finished() {
    const QString text = QString::fromUtf8(probe_.readAllStandardOutput());
    probe_.readAllStandardError();
    devices_->setPlainText(text);
    // Under "Webcams:" a camera's name is indented by two blanks, its formats by four and their
    // frame sizes by six: "640 x 480 at 30, 15 fps".
    const QString current = camera_->currentText();
    camera_->clear();
    modes_.clear();
    bool in_webcams = false;
    QString camera;
    for (const QString& line : text.split('\n')) {
        if (!line.startsWith(' ')) {
            in_webcams = line.startsWith("Webcams:");
        } else if (in_webcams && !line.startsWith("   ")) {
            camera = line.trimmed();
            // These lines are remarks, not cameras. With the name cleared, frame sizes that follow
            // are skipped instead of being added to the previous camera.
            if (camera == "none found" || camera.contains(':'))
                camera.clear();
            else
                camera_->addItem(camera);
        } else if (in_webcams && !camera.isEmpty() && line.startsWith("      ") && line.contains(" at ")) {
            // "640 x 480 at 30, 15 fps" gives the size "640 x 480" and the modes "640 x 480, 30
            // fps" and "640 x 480, 15 fps". The same size and rate under a second format is not
            // added twice.
            const QString size = line.section(" at ", 0, 0).trimmed();
            for (QString rate : line.section(" at ", 1).remove("fps").split(','))
                if (!rate.trimmed().isEmpty() && !modes_[camera].contains(size + ", " + rate.trimmed() + " fps"))
                    modes_[camera] << size + ", " + rate.trimmed() + " fps";
        }
    }
    camera_->setCurrentText(current);
    // The first camera added became current before its modes were parsed, and restoring the same
    // name raises no signal, so the modes are filled in once more now that modes_ is complete.
    show_modes();
}

} // namespace ovix_gui
