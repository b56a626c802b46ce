/*
 * Shows how to connect games to the tracker and runs two helper processes. The constructor builds
 * three boxes and wires the processes' signals; the Wine check starts when the page first appears
 * or on request, and its output replaces the text in its box. The UDP sender is started and
 * stopped by one button, whose action depends on whether the process is running. Both run the ovix
 * program in the background and report through their finished signals, and the destructor ends
 * whichever is still running.
 */
#include "gui/games_page.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>

#include "tools/ovix/install_paths.h"

namespace ovix_gui {
namespace {
QString ovix_program() { return QString::fromStdString(ovix_cli::program_dir()) + "/ovix"; }
} // namespace

GamesPage::GamesPage(QWidget* parent)
    : QWidget(parent), wine_(new QPlainTextEdit), host_(new QLineEdit("127.0.0.1")), port_(new QLineEdit("4242")),
      udp_button_(new QPushButton(tr("Start sending"))), udp_status_(new QLabel) {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    const QString plugin = QString::fromStdString(ovix_cli::beside_bin("lib/xplane/xovix9.so.0"));
    // Looked up once, when the page is built; a plug-in installed later shows up with the next
    // page.
    const bool present = QFileInfo::exists(plugin);
    auto* xplane_text = new QLabel(
        present ? tr("The plug-in is <b>%1</b>. Link it into X-Plane's plug-in folder, then switch tracking "
                     "on and off with F8 in the simulator:").arg(plugin.toHtmlEscaped())
                : tr("The X-Plane plug-in is not installed with this copy of ovix (looked for %1).").arg(plugin.toHtmlEscaped()));
    xplane_text->setWordWrap(true);
    // $XPLANE is left for the user's shell to expand; the field is read-only but can still be
    // copied from.
    auto* xplane_cmd = new QLineEdit(QString("ln -s %1 \"$XPLANE/Resources/plugins/xovix9.xpl\"").arg(plugin));
    xplane_cmd->setReadOnly(true);
    xplane_cmd->setFont(fixed);
    xplane_cmd->setVisible(present);
    auto* xplane_box = new QGroupBox(tr("X-Plane"));
    auto* xl = new QVBoxLayout;
    xl->addWidget(xplane_text);
    xl->addWidget(xplane_cmd);
    xplane_box->setLayout(xl);

    wine_->setReadOnly(true);
    wine_->setFont(fixed);
    wine_->setObjectName("wine-check");
    wine_->setMaximumHeight(130);
    auto* wine_again = new QPushButton(tr("Check again"));
    auto* wine_box = new QGroupBox(tr("Windows games under Wine or Proton"));
    auto* wl = new QVBoxLayout;
    wl->addWidget(wine_);
    wl->addWidget(wine_again, 0, Qt::AlignLeft);
    wine_box->setLayout(wl);

    // Limits typing to port numbers; the field owns the validator and deletes it.
    port_->setValidator(new QIntValidator(1, 65535, port_));
    port_->setMaximumWidth(90);
    host_->setMaximumWidth(200);
    auto* udp_form = new QFormLayout;
    udp_form->setLabelAlignment(Qt::AlignRight);
    udp_form->addRow(tr("Host"), host_);
    udp_form->addRow(tr("Port"), port_);
    auto* udp_row = new QHBoxLayout;
    udp_row->addWidget(udp_button_);
    udp_row->addStretch(1);
    udp_form->addRow(QString(), udp_row);
    udp_form->addRow(QString(), udp_status_);
    auto* udp_text = new QLabel(tr("Sends every pose as six doubles (x, y, z in cm; yaw, pitch, roll in degrees) "
                                   "to software that takes head poses over UDP."));
    udp_text->setWordWrap(true);
    auto* udp_box = new QGroupBox(tr("UDP sender"));
    auto* ul = new QVBoxLayout;
    ul->addWidget(udp_text);
    ul->addLayout(udp_form);
    udp_box->setLayout(ul);

    auto* page = new QVBoxLayout;
    page->addWidget(xplane_box);
    page->addWidget(wine_box);
    page->addWidget(udp_box);
    page->addStretch(1);
    setLayout(page);

    connect(wine_again, &QPushButton::clicked, this, &GamesPage::check_wine);
    connect(&wine_check_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
        const QString out = QString::fromUtf8(wine_check_.readAllStandardOutput()).trimmed();
        const QString err = QString::fromUtf8(wine_check_.readAllStandardError());
        // An ovix without the wine command fails with "unknown command", on either stream, so both
        // are searched. Other failures show what was printed on standard output.
        if (code != 0 && (out + err).contains("unknown command"))
            wine_->setPlainText(tr("This build of ovix has no Wine bridge yet."));
        else
            wine_->setPlainText(out.isEmpty() ? tr("`ovix wine check` printed nothing.") : out);
    });
    // Replaces "Checking..." when the program can't be started, as finished isn't emitted then.
    connect(&wine_check_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError) {
        wine_->setPlainText(tr("The ovix command was not found beside ovix-gui (%1).").arg(ovix_program()));
    });
    connect(udp_button_, &QPushButton::clicked, this, [this] {
        // terminate only asks the sender to exit. The label changes back in the finished handler,
        // once the process has really ended.
        if (udp_.state() != QProcess::NotRunning) {
            udp_.terminate();
            return;
        }
        udp_.setProgram(ovix_program());
        udp_.setArguments({"udp", "--host", host_->text().trimmed(), "--port", port_->text().trimmed()});
        // Merged so that the finished handler's readAll also gets error messages.
        udp_.setProcessChannelMode(QProcess::MergedChannels);
        udp_.start();
        udp_button_->setText(tr("Stop sending"));
        udp_status_->setText(tr("Sending to %1:%2; the Live view shows its tracker.").arg(host_->text(), port_->text()));
    });
    connect(&udp_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
        udp_button_->setText(tr("Start sending"));
        const QString out = QString::fromUtf8(udp_.readAll()).trimmed();
        // section('\n', -1) takes the last line: of "a\nb" it shows "b". The output was trimmed
        // first, or a final newline would make that line empty.
        udp_status_->setText(code == 0 ? tr("Stopped.") : tr("The sender ended: %1").arg(out.section('\n', -1)));
    });
}

// Asks a running process to exit, gives it two seconds, then kills it and waits up to one more.
// Doing this in the destructor's body matters: waiting can emit finished, and the handlers use
// child widgets that still exist here.
GamesPage::~GamesPage() {
    for (QProcess* p : {&wine_check_, &udp_}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(2000))
                p->kill();
            // Returns at once if the process has already ended.
            p->waitForFinished(1000);
        }
    }
}

void GamesPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Later showings keep the earlier result; the button asks for a new one.
    if (!checked_)
        check_wine();
}

// Leaves a running check alone, so repeated clicks neither restart it nor reset its text.
void GamesPage::check_wine() {
    checked_ = true;
    if (wine_check_.state() != QProcess::NotRunning)
        return;
    wine_->setPlainText(tr("Checking..."));
    wine_check_.setProgram(ovix_program());
    wine_check_.setArguments({"wine", "check"});
    wine_check_.setProcessChannelMode(QProcess::SeparateChannels);
    wine_check_.start();
}

} // namespace ovix_gui
