/*
 * Collects poses while the user holds still and has the settings worker turn them into figures.
 * begin() clears the last run and starts the timer, sample() gathers new poses on its ticks, and
 * finish() posts the calculation. That job's second callback stores figures_, which apply() needs
 * to write the suggestion and have the tracker reload. Both posted jobs return an empty string for
 * success and otherwise the message to show.
 */
#include "gui/meter_box.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/axes/axis.h"
#include "gui/settings_worker.h"

namespace ovix_gui {

MeterBox::MeterBox(TrackerLink& link, QWidget* parent)
    : QGroupBox(tr("Jitter and lag"), parent), link_(link), measure_(new QPushButton(tr("Measure"))),
      apply_(new QPushButton(tr("Apply suggestion"))), result_(new QLabel) {
    measure_->setObjectName("meter-measure");
    apply_->setObjectName("meter-apply");
    result_->setObjectName("meter-result");
    result_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_->setText(tr("Start tracking, hold your head still and press Measure."));
    apply_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(measure_);
    buttons->addWidget(apply_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout;
    layout->addLayout(buttons);
    layout->addWidget(result_);
    setLayout(layout);
    // Every new pose counts, not only those the display shows.
    poll_.setInterval(2);
    connect(&poll_, &QTimer::timeout, this, &MeterBox::sample);
    connect(measure_, &QPushButton::clicked, this, &MeterBox::begin);
    connect(apply_, &QPushButton::clicked, this, &MeterBox::apply);
}

void MeterBox::begin() {
    const TrackerSnapshot s = link_.snapshot();
    if (s.state != RUNNING) {
        result_->setText(tr("Start tracking first: the meter measures the poses it tracks."));
        return;
    }
    hold_ = {};
    // Drops the earlier run's suggestion; together with the disabled button it keeps apply() from
    // writing stale figures.
    figures_.reset();
    first_ms_ = last_ms_ = -1;
    last_counter_ = s.pose.counter;
    apply_->setEnabled(false);
    // Each end of a run must turn Measure on again: sample() when tracking stops, finish() when
    // too few poses came, otherwise the worker's second callback.
    measure_->setEnabled(false);
    result_->setText(tr("Hold your head still, looking at the screen as you play, for %1 s...").arg(hold_ms_ / 1000.0));
    clock_.start();
    poll_.start();
}

void MeterBox::sample() {
    const TrackerSnapshot s = link_.snapshot();
    if (s.state != RUNNING || !s.have_pose) {
        poll_.stop();
        measure_->setEnabled(true);
        result_->setText(tr("Tracking stopped during the measurement; start it and measure again."));
        return;
    }
    const qint64 now = clock_.elapsed();
    // Takes a pose once, leaves out held ones and skips the settling time. With a hold of 5000 ms,
    // poses seen from 1000 ms to about 6000 ms after the press count.
    if (s.pose.counter != last_counter_ && s.pose.held == 0 && now >= settle_ms) {
        const pose_t& p = s.pose;
        if (first_ms_ < 0) {
            first_ms_ = now;
            first_counter_ = p.counter;
        }
        last_ms_ = now;
        hold_.raw.push_back({p.raw_pitch, p.raw_roll, p.raw_yaw, p.raw_tx, p.raw_ty, p.raw_tz});
        hold_.output.push_back({p.pitch, p.roll, p.yaw, p.tx, p.ty, p.tz});
        // Counter steps since the first pose taken, so it matches the time between the same two
        // poses: counters 100 to 250 give 150 frames, even if polling missed some between.
        hold_.frames = p.counter - first_counter_;
    }
    last_counter_ = s.pose.counter;
    if (now >= settle_ms + hold_ms_)
        finish();
}

void MeterBox::finish() {
    poll_.stop();
    // The span between the first and last pose taken, not the planned hold time; without a pose
    // both are -1 and the span is 0.
    hold_.seconds = (last_ms_ - first_ms_) / 1000.0;
    if (hold_.raw.size() < 10) {
        measure_->setEnabled(true);
        result_->setText(tr("Only %1 poses came while you held still: is the camera seeing you?").arg(hold_.raw.size()));
        return;
    }
    auto figures = std::make_shared<ovx::meter::Figures>();
    auto text = std::make_shared<QString>();
    // The job works on copies, so a later set_profile() or begin() cannot change its input; the
    // two shared pointers carry its results to the callback that touches the widgets.
    const ovx::meter::Hold hold = hold_;
    const QString profile = profile_;
    settings_worker().post(
        [hold, profile, figures, text] {
            ovx_axes_t axes = nullptr;
            ovx_int_init_axes(&axes, profile.toUtf8().constData());
            if (axes == nullptr || !axes->initialized) {
                ovx_int_close_axes(&axes);
                return tr("Profile %1 could not be read from ~/.config/ovix/ovix1.conf.").arg(profile);
            }
            *figures = ovx::meter::measure(axes, hold, ovx::meter::Speeds{}, ovx::meter::Targets{});
            ovx_int_close_axes(&axes);
            *text = QString::fromStdString(ovx::meter::format(*figures));
            return QString();
        },
        [this, figures, text](const QString& e) {
            measure_->setEnabled(true);
            if (!e.isEmpty()) {
                result_->setText(e);
                return;
            }
            figures_ = figures;
            result_->setText(*text);
            apply_->setEnabled(true);
        });
}

void MeterBox::apply() {
    if (!figures_)
        return;
    // Measure stays enabled during the write, and begin() resets figures_; this copy keeps the
    // figures alive for the job.
    const auto figures = figures_;
    const QString profile = profile_;
    apply_->setEnabled(false);
    settings_worker().post(
        [figures, profile] {
            ovx_axes_t axes = nullptr;
            ovx_int_init_axes(&axes, profile.toUtf8().constData());
            const bool ok = axes != nullptr && axes->initialized && ovx::meter::apply(axes, *figures);
            ovx_int_close_axes(&axes);
            return ok ? QString() : tr("Could not write the suggestion into profile %1: is the disk full or the directory read-only?").arg(profile);
        },
        [this, profile](const QString& e) {
            if (!e.isEmpty()) {
                // The figures stay in view above the error and Apply can be tried again; after a
                // success it stays off until the next measurement.
                result_->setText(result_->text() + "\n" + e);
                apply_->setEnabled(true);
                return;
            }
            result_->setText(result_->text() + "\n" + tr("Written into profile %1; the tracker takes it now.").arg(profile));
            link_.reload();
            emit applied();
        });
}

} // namespace ovix_gui
