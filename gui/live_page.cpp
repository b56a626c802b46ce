/*
 * Shows the tracker behind a TrackerLink and passes the button clicks on to it. Nothing flows back
 * from a click directly: a timer calls show_snapshot(), which compares the link's generation with
 * the one last shown and, if it moved, sets all labels, buttons and views from one snapshot. The
 * timer runs only between showEvent() and hideEvent().
 */
#include "gui/live_page.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace ovix_gui {

// The page keeps a reference to link, which therefore has to outlive it.
LivePage::LivePage(TrackerLink& link, QWidget* parent)
    : QWidget(parent), link_(link), start_(new QPushButton(tr("Start"))), pause_(new QPushButton(tr("Pause"))),
      recenter_(new QPushButton(tr("Recentre"))), stop_(new QPushButton(tr("Stop"))), state_(new QLabel),
      rate_(new QLabel), message_(new QLabel), preview_(new PreviewView), head_(new HeadView),
      meter_(new MeterBox(link)) {
    start_->setObjectName("live-start");
    pause_->setObjectName("live-pause");
    recenter_->setObjectName("live-recenter");
    stop_->setObjectName("live-stop");
    state_->setObjectName("live-state");
    message_->setObjectName("live-message");
    message_->setWordWrap(true);
    message_->setStyleSheet("color: #b00020;");
    QFont big = state_->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setBold(true);
    state_->setFont(big);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {start_, pause_, recenter_, stop_})
        buttons->addWidget(b);
    buttons->addSpacing(16);
    buttons->addWidget(state_);
    buttons->addWidget(rate_);
    buttons->addStretch(1);

    auto* numbers = new QGridLayout;
    const char* names[6] = {"Yaw", "Pitch", "Roll", "Left / right", "Up / down", "Forward / back"};
    const char* units[6] = {"°", "°", "°", "mm", "mm", "mm"};
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The rows are in the order yaw, pitch, roll, tx, ty, tz; show_snapshot() fills numbers_ by
    // the same index, so both lists have to change together.
    for (int i = 0; i < 6; ++i) {
        numbers_[static_cast<size_t>(i)] = new QLabel("-");
        numbers_[static_cast<size_t>(i)]->setObjectName(QString("live-number-%1").arg(i));
        numbers_[static_cast<size_t>(i)]->setFont(fixed);
        numbers_[static_cast<size_t>(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        numbers_[static_cast<size_t>(i)]->setMinimumWidth(80);
        numbers->addWidget(new QLabel(tr(names[i])), i, 0, Qt::AlignRight);
        numbers->addWidget(numbers_[static_cast<size_t>(i)], i, 1);
        numbers->addWidget(new QLabel(units[i]), i, 2);
    }
    auto* numbers_box = new QGroupBox(tr("Pose sent to games"));
    numbers_box->setLayout(numbers);
    auto* preview_box = new QGroupBox(tr("Camera"));
    auto* pl = new QVBoxLayout;
    pl->addWidget(preview_);
    preview_box->setLayout(pl);
    auto* head_box = new QGroupBox(tr("Head"));
    auto* hl = new QVBoxLayout;
    hl->addWidget(head_);
    head_box->setLayout(hl);

    auto* views = new QHBoxLayout;
    views->addWidget(preview_box, 3);
    views->addWidget(head_box, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(numbers_box);
    bottom->addWidget(message_, 1);

    auto* page = new QVBoxLayout;
    page->addLayout(buttons);
    page->addLayout(views, 1);
    page->addLayout(bottom);
    page->addWidget(meter_);
    setLayout(page);

    // profile_ is read at the click, so a profile set meanwhile counts from the next start.
    connect(start_, &QPushButton::clicked, this, [this] { link_.start(profile_); });
    connect(stop_, &QPushButton::clicked, this, [this] { link_.stop(); });
    // Asks the link for its state now instead of going by the button's text, which can be one
    // refresh behind.
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (link_.snapshot().state == PAUSED)
            link_.resume();
        else
            link_.pause();
    });
    connect(recenter_, &QPushButton::clicked, this, [this] { link_.recenter(); });
    // The display follows at the preview's rate, not at every pose, and only while the page
    // shows and the link has something new: repainting is the costly part.
    refresh_.setInterval(1000 / OVX_VIEW_FPS);
    // Only connected here; showEvent() starts the timer.
    connect(&refresh_, &QTimer::timeout, this, &LivePage::show_snapshot);
    // Gives the labels and buttons their first state before the page is shown; the two views are
    // left out until it is visible.
    show_snapshot();
}

// Refreshes at once instead of waiting for the first tick. On the first show shown_visible_ is
// still false, so the views are filled even if the generation has not moved.
void LivePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    refresh_.start();
    show_snapshot();
}

// The views keep their last content while hidden, and the next show catches up if the generation
// has moved on.
void LivePage::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    refresh_.stop();
}

void LivePage::show_snapshot() {
    ++refreshes_;
    // Read before the snapshot: if the link moves on in between, the page shows newer data under
    // the older number and merely refreshes once more. The other way round, an update could be
    // missed.
    const uint64_t generation = link_.generation();
    if (generation == shown_generation_ && shown_visible_ == isVisible())
        return;
    shown_generation_ = generation;
    shown_visible_ = isVisible();
    const TrackerSnapshot s = link_.snapshot();
    // An attached tracker adds to the state's words, while a starting one replaces them.
    QString words = state_words(s.state);
    if (s.mode == LinkMode::attached)
        words += tr(" (a running game's tracker)");
    else if (s.mode == LinkMode::starting)
        words = tr("Starting");
    state_->setText(words);
    rate_->setText(s.mode == LinkMode::idle ? QString() : tr("%1 frames/s").arg(s.fps, 0, 'f', 0));
    message_->setText(QString::fromStdString(s.message));
    const bool running = s.mode == LinkMode::own || s.mode == LinkMode::attached;
    // Mode and state decide together. Idle offers Start alone; a running tracker offers Stop,
    // Pause and Recentre; a paused one Stop and Resume; one in ERROR offers Stop and also Start,
    // for another try.
    start_->setEnabled(s.mode == LinkMode::idle || s.state == ERROR);
    stop_->setEnabled(running || s.mode == LinkMode::starting);
    stop_->setText(s.mode == LinkMode::attached ? tr("Stop showing") : tr("Stop"));
    pause_->setEnabled(running && s.state != ERROR);
    pause_->setText(s.state == PAUSED ? tr("Resume") : tr("Pause"));
    recenter_->setEnabled(running && s.state == RUNNING);
    // Same order as the rows built in the constructor. One decimal is shown, so a yaw of 12.34
    // reads "12.3"; without a pose each row shows a dash.
    const float values[6] = {s.pose.yaw, s.pose.pitch, s.pose.roll, s.pose.tx, s.pose.ty, s.pose.tz};
    for (size_t i = 0; i < 6; ++i)
        numbers_[i]->setText(s.have_pose ? QString::number(values[i], 'f', 1) : QString("-"));
    // The pointers lead into the local s and hold only during these calls; HeadView::set_pose()
    // copies the pose. Null tells a view that there is nothing to show.
    if (isVisible()) {
        preview_->set_record(s.have_view ? &s.view : nullptr);
        head_->set_pose(s.have_pose ? &s.pose : nullptr);
    }
}

} // namespace ovix_gui
