/*
 * Builds a page that shows how to link the X-Plane plug-in, reports the Wine check and runs each
 * output as a child process of the `ovix` command. A click on an output's switch goes to toggle(),
 * which stops a running command, cancels a pending wait or calls start(). start() first waits for
 * the window's own tracker to end, then launches the command and leaves the rest to signal
 * handlers, which set the switch and status back when the command ends. All of this runs on the
 * GUI thread, so waiting is done with timers, except in the destructor, which blocks until the
 * children have ended.
 */
#include "gui/games_page.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tools/ovix/install_paths.h"

namespace ovix_gui {
namespace {
// The full path makes the page run the copy of `ovix` in the program directory, whatever the PATH
// holds.
QString ovix_program() { return QString::fromStdString(ovix_cli::program_dir()) + "/ovix"; }
// How long an output switched on waits for the window's own tracker to end: 10 s, in looks
// 100 ms apart.
constexpr int own_tracker_waits = 100;
} // namespace

// The widgets are made without a parent; setLayout() hands them to the boxes and the page, which
// then delete them.
GamesPage::GamesPage(QWidget* parent)
    : QWidget(parent), wine_(new QPlainTextEdit), host_(new QLineEdit("127.0.0.1")), port_(new QLineEdit("4242")) {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    const QString plugin = QString::fromStdString(ovix_cli::beside_bin("lib/xplane/xovix9.so.0"));
    const bool present = QFileInfo::exists(plugin);
    auto* xplane_text = new QLabel(
        present ? tr("The plug-in is <b>%1</b>. Link it into X-Plane's plug-in folder, then switch tracking "
                     "on and off with F8 in the simulator:").arg(plugin.toHtmlEscaped())
                : tr("The X-Plane plug-in is not installed with this copy of ovix (looked for %1).").arg(plugin.toHtmlEscaped()));
    xplane_text->setWordWrap(true);
    // $XPLANE stays in the text as it is, for the user's shell to fill in. The field is hidden
    // when the plug-in is absent, as the link would point at nothing.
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

    // The validator has port_ as its parent, so it goes away with the field.
    port_->setValidator(new QIntValidator(1, 65535, port_));
    port_->setMaximumWidth(90);
    host_->setMaximumWidth(200);
    host_->setObjectName("udp-host");
    port_->setObjectName("udp-port");
    const std::vector<OutputRow> rows = {
        {"udp", tr("UDP sender"),
         tr("Sends every pose as six doubles (x, y, z in cm; yaw, pitch, roll in degrees) to software that takes "
            "head poses over UDP."),
         [this] { return QStringList{"udp", "--host", host_->text().trimmed(), "--port", port_->text().trimmed()}; },
         tr("Sending to the host and port above.")},
        {"wine", tr("Wine bridge"),
         tr("Hands the pose to Windows games under Wine or Proton that were set up with `ovix wine setup` "
            "(games started with `ovix wine run` do this themselves)."),
         [] { return QStringList{"wine", "bridge"}; }, tr("Games in a set-up prefix get the pose.")},
        {"joystick", tr("Virtual joystick"),
         tr("A joystick with six axes (pitch, yaw, roll, x, y, z) for Linux games that take head look from a "
            "joystick axis; needs access to /dev/uinput (see the guide)."),
         [] { return QStringList{"joystick"}; }, tr("The joystick \"ovix head tracker\" is there.")},
    };
    auto* outputs_text = new QLabel(tr("Each output runs on its own; all of them share one tracker, which the Live "
                                       "page shows. They end with this window."));
    outputs_text->setWordWrap(true);
    auto* udp_form = new QFormLayout;
    udp_form->setLabelAlignment(Qt::AlignRight);
    udp_form->addRow(tr("UDP host"), host_);
    udp_form->addRow(tr("UDP port"), port_);
    auto* ol = new QVBoxLayout;
    ol->addWidget(outputs_text);
    for (const OutputRow& row : rows) {
        // Each Running sits in its own heap block, so its address holds when outputs_ grows. The
        // click handler, the wait timer and the process handlers all keep that address; moving the
        // structs into the vector itself would leave them dangling.
        auto r = std::make_unique<Running>();
        r->row = row;
        r->button = new QPushButton(row.title);
        // A checkable button flips its own state before clicked arrives, so toggle() goes by the
        // process and the waiting flag, not by the button.
        r->button->setCheckable(true);
        r->button->setObjectName("output-" + row.name);
        r->button->setToolTip(row.text);
        r->button->setMinimumWidth(150);
        r->status = new QLabel(tr("Off. %1").arg(row.text));
        r->status->setObjectName("output-" + row.name + "-status");
        r->status->setWordWrap(true);
        auto* line = new QHBoxLayout;
        line->addWidget(r->button);
        line->addWidget(r->status, 1);
        ol->addLayout(line);
        // The host and port fields belong to this one row, so they go directly below its switch.
        if (row.name == "udp")
            ol->addLayout(udp_form);
        Running* raw = r.get();
        connect(r->button, &QPushButton::clicked, this, [this, raw] { toggle(*raw); });
        outputs_.push_back(std::move(r));
    }
    auto* outputs_box = new QGroupBox(tr("Outputs"));
    outputs_box->setLayout(ol);

    auto* page = new QVBoxLayout;
    page->addWidget(xplane_box);
    page->addWidget(wine_box);
    page->addWidget(outputs_box);
    page->addStretch(1);
    setLayout(page);

    connect(wine_again, &QPushButton::clicked, this, &GamesPage::check_wine);
    // Standard error serves only to recognise an `ovix` without the wine command, which takes both
    // a non-zero exit code and the words "unknown command". Any other result, failed or not, shows
    // what came on standard output.
    connect(&wine_check_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
        const QString out = QString::fromUtf8(wine_check_.readAllStandardOutput()).trimmed();
        const QString err = QString::fromUtf8(wine_check_.readAllStandardError());
        if (code != 0 && (out + err).contains("unknown command"))
            wine_->setPlainText(tr("This build of ovix has no Wine bridge yet."));
        else
            wine_->setPlainText(out.isEmpty() ? tr("`ovix wine check` printed nothing.") : out);
    });
    // A command that cannot be started never sends finished, so without this handler the box would
    // stay at "Checking...".
    connect(&wine_check_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError) {
        wine_->setPlainText(tr("The ovix command was not found beside ovix-gui (%1).").arg(ovix_program()));
    });
}

// Null for an unknown name and for a row that has not been started yet. After a run the ended
// process object stays until the next start replaces it, so a non-null result does not mean that
// the output runs.
QProcess* GamesPage::output_process(const QString& name) const {
    for (const auto& r : outputs_)
        if (r->row.name == name)
            return r->process.get();
    return nullptr;
}

// Empty for an unknown name and until a first run has ended; a new start keeps the old text until
// that run ends too.
QString GamesPage::output_said(const QString& name) const {
    for (const auto& r : outputs_)
        if (r->row.name == name)
            return r->said;
    return {};
}

void GamesPage::toggle(Running& r) {
    // An ended process stays in r.process, so its state has to be looked at as well as the
    // pointer.
    if (r.process && r.process->state() != QProcess::NotRunning) {
        // The switch and the final text are left to the finished handler, because the command may
        // need a while to end.
        r.status->setText(tr("Stopping..."));
        r.process->terminate(); // SIGTERM: the command ends its output and tracker cleanly
        return;
    }
    if (r.waiting) { // switched off again while it waited
        r.waiting = false;
        r.button->setChecked(false);
        r.status->setText(tr("Off. %1").arg(r.row.text));
        return;
    }
    // setChecked() sends toggled but not clicked, so this does not lead back into toggle().
    // start() needs the button checked, or it returns at once.
    r.button->setChecked(true);
    start(r, own_tracker_waits);
}

// Makes one look at the window's own tracker per call. While that runs, it books another call with
// waits_left one lower and returns to the event loop, which keeps the window responsive.
// Precondition: r has no running process.
void GamesPage::start(Running& r, int waits_left) {
    r.waiting = false;
    if (!r.button->isChecked())
        return;
    // Without a callback from set_own_tracker() there is nothing to wait for, and the command
    // starts at once.
    if (own_running_ && own_running_()) {
        r.waiting = true;
        // Only the first look, with waits_left still at 100, asks the tracker to stop; the later
        // ones just see whether it has.
        if (waits_left == own_tracker_waits && own_stop_)
            own_stop_();
        // The count goes from 100 down to 0, one step per 100 ms, so this is reached about 10 s
        // after the click.
        if (waits_left == 0) {
            r.waiting = false;
            r.button->setChecked(false);
            r.status->setText(tr("The window's own tracker does not end; stop it on the Live page first."));
            return;
        }
        r.status->setText(tr("Ending the window's own tracker first (the camera serves one)..."));
        // With this as its context the timer is dropped if the page is destroyed, so r is still
        // there when it fires. If toggle() has cleared waiting by then, the tick does nothing.
        QTimer::singleShot(100, this, [this, &r, waits_left] {
            if (r.waiting)
                start(r, waits_left - 1);
        });
        return;
    }
    // A fresh object per run leaves no output or connections from the last one. Assigning it
    // deletes the old QProcess, which must have ended by now, as deleting a running one kills it.
    r.process = std::make_unique<QProcess>();
    r.process->setObjectName("output-" + r.row.name + "-process");
    r.process->setProgram(ovix_program());
    r.process->setArguments(r.row.arguments());
    // Merged, so that error messages land in the same text, and the last line can serve as the
    // reason in the status.
    r.process->setProcessChannelMode(QProcess::MergedChannels);
    // The output must not outlive the window: killed or crashed, it takes its outputs along
    // (SIGTERM, so each ends cleanly and its tracker with it). A window that died between the
    // fork and the prctl is caught by the check after it. Qt forks on this (the GUI) thread,
    // which lives as long as the window.
    const pid_t window = getpid();
    // Runs in the child between fork and exec, so it is kept to bare system calls. The window's
    // process id is taken before the fork, because getpid() in here would give the child's own.
    r.process->setChildProcessModifier([window] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != window)
            _exit(1);
    });
    QProcess* p = r.process.get();
    // Connected before start(), so that no early signal is missed. The comparison with p drops a
    // signal from a process that r no longer holds.
    connect(p, &QProcess::finished, this, [this, &r, p](int code, QProcess::ExitStatus) {
        if (r.process.get() != p)
            return;
        r.button->setChecked(false);
        // The whole text is kept in said, while the status shows its last line only: "opening\nno
        // camera" with exit code 1 gives "Ended: no camera".
        const QString out = QString::fromUtf8(p->readAll()).trimmed();
        r.said = out;
        // 130: stopped by its switch (SIGTERM ends it as Ctrl-C does).
        r.status->setText(code == 0 || code == 130 ? tr("Off. %1").arg(r.row.text)
                                                   : tr("Ended: %1").arg(out.section('\n', -1)));
    });
    // Only a failed start is handled here, since it brings no finished signal. After a crash
    // finished does come, and its handler sets the switch and the status.
    connect(p, &QProcess::errorOccurred, this, [this, &r, p](QProcess::ProcessError e) {
        if (r.process.get() != p || e != QProcess::FailedToStart)
            return;
        r.button->setChecked(false);
        r.status->setText(tr("The ovix command was not found beside ovix-gui (%1).").arg(ovix_program()));
    });
    r.process->start();
    r.status->setText(r.row.started);
}

GamesPage::~GamesPage() {
    std::vector<QProcess*> running = {&wine_check_};
    for (const auto& r : outputs_)
        if (r->process)
            running.push_back(r->process.get());
    // Every process gets its SIGTERM before the first wait, so they all shut down side by side.
    // The handlers are disconnected first, so that none of them runs while the page is being taken
    // down.
    for (QProcess* p : running) {
        p->disconnect(this);
        if (p->state() != QProcess::NotRunning)
            p->terminate();
    }
    // Each process has up to 3 s to end by itself before it is killed. The second wait collects a
    // killed one, so that its QProcess is not destroyed while still running.
    for (QProcess* p : running) {
        if (p->state() != QProcess::NotRunning && !p->waitForFinished(3000))
            p->kill();
        p->waitForFinished(1000);
    }
}

void GamesPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Show events come again whenever the page reappears; check_wine() sets checked_, so only the
    // first show starts a check by itself.
    if (!checked_)
        check_wine();
}

void GamesPage::check_wine() {
    checked_ = true;
    // One QProcess serves all checks, so a request during a running check is dropped and that
    // check's result stands for both.
    if (wine_check_.state() != QProcess::NotRunning)
        return;
    wine_->setPlainText(tr("Checking..."));
    wine_check_.setProgram(ovix_program());
    wine_check_.setArguments({"wine", "check"});
    // Kept separate so that the finished handler can show standard output without the error text.
    wine_check_.setProcessChannelMode(QProcess::SeparateChannels);
    wine_check_.start();
}

} // namespace ovix_gui
