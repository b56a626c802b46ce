// Before any Qt header: Qt defines "slots" as a macro, and the fifo header names a constant so.
#include "server/control/control_fifo.h"

#include "gui/tracker_link.h"

#include <QObject>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "client/ovlib.h"
#include "tools/ovix/install_paths.h"

namespace ovix_gui {

// Runs on the link's thread: owns libovix for the window's own tracker, polls the pose and the
// preview record and carries out the commands.
class LinkEngine {
  public:
    static constexpr int poll_ms = 15;

    explicit LinkEngine(TrackerLink* link) : link_(link), start_(std::chrono::steady_clock::now()) {}

    void finish() {
        if (s_.mode == LinkMode::own)
            ovx_shutdown();
        s_.mode = LinkMode::idle;
    }

    void start(const std::string& profile) {
        if (s_.mode == LinkMode::own && s_.state != ERROR)
            return;
        if (s_.mode == LinkMode::own)
            ovx_shutdown(); // a failed run is ended before the next one
        find_servers();
        if (!servers_.empty()) {
            s_.mode = LinkMode::attached;
            s_.message.clear();
            push();
            return;
        }
        start_own(profile);
    }

    // The window's own tracker starts afresh: the driver is set up again, so the landmark
    // tracker learns the face anew (Learn-face). Nothing happens to a game's tracker.
    void restart() {
        if (s_.mode != LinkMode::own)
            return;
        ovx_shutdown();
        link_->restarts_.fetch_add(1, std::memory_order_relaxed);
        start_own(profile_);
    }

    void start_own(const std::string& profile) {
        profile_ = profile;
        // Without a configuration the server could only say so in the command's words; the
        // window has the user choose the device, which writes the whole file.
        if (const std::string file = ovix_cli::config_file(); file.empty() || access(file.c_str(), F_OK) != 0) {
            s_.mode = LinkMode::idle;
            s_.state = STOPPED;
            s_.message = QObject::tr("No settings yet: choose your camera on the Device page first.").toStdString();
            push();
            return;
        }
        s_.mode = LinkMode::starting;
        s_.message.clear();
        failure_told_ = false;
        push();
        if (ovx_init(profile.empty() ? nullptr : profile.c_str()) != 0) {
            s_.mode = LinkMode::idle;
            s_.state = ERROR;
            s_.message = QObject::tr("Tracking could not be started: ").toStdString() +
                         reason_or(QObject::tr("the tracking server did not come up").toStdString()) + log_hint();
        } else {
            s_.mode = LinkMode::own;
        }
        push();
    }

    void stop() {
        if (s_.mode == LinkMode::own)
            ovx_shutdown();
        // A game's tracker is left running: the window only stops showing it until Start.
        s_.mode = LinkMode::idle;
        detached_ = true;
        s_.state = STOPPED;
        s_.have_pose = false;
        s_.have_view = false;
        s_.message.clear();
        push();
    }

    void command(ovx_control::Command cmd) {
        if (s_.mode == LinkMode::own && cmd != ovx_control::Command::reload) {
            if (cmd == ovx_control::Command::pause)
                ovx_suspend();
            else if (cmd == ovx_control::Command::resume)
                ovx_wakeup();
            else if (cmd == ovx_control::Command::recenter)
                ovx_recenter();
            return;
        }
        std::string error;
        if (ovx_control::send(cmd, &error) < 0 && s_.mode != LinkMode::idle)
            s_.message = error;
    }

    void set_viewing(bool v) { viewing_ = v; }
    void attach_again() { detached_ = false; }

    void poll() {
        link_->polls_.fetch_add(1, std::memory_order_relaxed);
        const int64_t now = elapsed_ms();
        if (now - last_scan_ms_ >= server_scan_ms)
            find_servers();
        update(now);
    }

  private:
    static constexpr int64_t server_scan_ms = 300;

    int64_t elapsed_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    }

    void find_servers() {
        servers_ = running_servers();
        s_.servers = static_cast<int>(servers_.size());
        last_scan_ms_ = elapsed_ms();
    }

    // The preview record of the server shown: ours when we run one, else the first one.
    const RunningServer* shown_server() {
        const RunningServer* first = nullptr;
        for (const RunningServer& r : servers_) {
            auto v = read_view(r.view_path);
            if (!v)
                continue;
            if (first == nullptr)
                first = &r;
            if (s_.mode == LinkMode::own && parent_of(static_cast<pid_t>(v->server_pid)) == getpid())
                return &r;
        }
        return s_.mode == LinkMode::own ? nullptr : first;
    }

    void update(int64_t now) {
        if (s_.mode == LinkMode::idle && !servers_.empty() && !detached_) {
            s_.mode = LinkMode::attached;
            s_.message.clear();
        }
        if (s_.mode == LinkMode::attached && servers_.empty()) {
            s_.mode = LinkMode::idle;
            s_.state = STOPPED;
            s_.have_pose = false;
            s_.have_view = false;
            s_.message = QObject::tr("The tracker this window was showing has ended.").toStdString();
        }
        // Only a tracker the window shows is asked for previews: after Stop (showing) the
        // requests end, and with them the server's work of writing the record.
        const bool showing = viewing_ && (s_.mode == LinkMode::own || s_.mode == LinkMode::attached);
        if (showing && !servers_.empty() && now - last_request_ms_ >= OVX_VIEW_REQUEST_PERIOD_MS / 2) {
            std::string ignored;
            ovx_control::send(ovx_control::Command::preview, &ignored);
            link_->preview_requests_.fetch_add(1, std::memory_order_relaxed);
            last_request_ms_ = now;
        }
        s_.have_view = false;
        if (showing || s_.mode == LinkMode::attached) {
            if (const RunningServer* r = shown_server()) {
                if (auto v = read_view(r->view_path)) {
                    s_.view = *v;
                    s_.have_view = true;
                }
            }
        }
        if (s_.mode == LinkMode::own) {
            s_.state = ovx_get_tracking_state();
            pose_t p{};
            s_.have_pose = ovx_get_pose_full(&p) == 0;
            if (s_.have_pose)
                s_.pose = p;
            if (now - last_reason_ms_ >= server_scan_ms || (s_.state == ERROR && !failure_told_))
                follow_reason(now);
        } else if (s_.mode == LinkMode::attached && s_.have_view) {
            s_.state = static_cast<ovx_state_type>(s_.view.state);
            s_.pose = s_.view.pose;
            s_.have_pose = true;
            // The game's server tells its reason through the preview record.
            const std::string reason(s_.view.reason, strnlen(s_.view.reason, sizeof s_.view.reason));
            s_.message = reason.empty() || s_.state != ERROR
                             ? reason
                             : QObject::tr("Tracking failed: ").toStdString() + reason;
        }
        count_rate(now);
        push();
    }

    // The server's own words for what went wrong (libovix hands them over), with its log.
    static std::string reason_or(const std::string& fallback) {
        std::array<char, 512> text{};
        return ovx_get_reason(text.data(), text.size()) == 0 && text[0] != '\0' ? std::string(text.data()) : fallback;
    }

    static std::string log_hint() {
        std::array<char, 512> path{};
        if (ovx_get_log_file(path.data(), path.size()) != 0 || path[0] == '\0')
            return ".";
        return QObject::tr(". Details are in %1.").arg(QString::fromUtf8(path.data())).toStdString();
    }

    // A failure is told once with the server's reason; a reason while tracking runs (no frames
    // arrive) is shown while it lasts.
    void follow_reason(int64_t now) {
        last_reason_ms_ = now;
        if (s_.state == ERROR) {
            if (!failure_told_)
                s_.message = QObject::tr("Tracking failed: ").toStdString() + reason_or(failure_words()) + log_hint() +
                             QObject::tr(" Press Start to try again.").toStdString();
            failure_told_ = true;
            return;
        }
        failure_told_ = false;
        s_.message = reason_or({});
    }

    static std::string failure_words() {
        return QObject::tr("Tracking failed: the camera could not be used or stopped delivering frames. "
                           "Check the Device page (is the camera connected, is its udev rule installed?)")
            .toStdString();
    }

    void count_rate(int64_t now) {
        if (s_.have_pose && s_.pose.counter != rate_counter_) {
            if (rate_counter_ != 0 && s_.pose.counter > rate_counter_)
                rate_frames_ += s_.pose.counter - rate_counter_;
            rate_counter_ = s_.pose.counter;
        }
        if (now - rate_since_ms_ >= 500) { // half a second: the rate shows soon after a start
            s_.fps = rate_frames_ * 1000.0 / static_cast<double>(now - rate_since_ms_);
            rate_frames_ = 0;
            rate_since_ms_ = now;
        }
        if (s_.mode == LinkMode::idle)
            s_.fps = 0.0;
    }

    void push() { link_->publish(s_); }

    TrackerLink* link_;
    std::chrono::steady_clock::time_point start_;
    TrackerSnapshot s_;
    std::vector<RunningServer> servers_;
    int64_t last_scan_ms_ = -1000000;
    int64_t last_request_ms_ = -1000000;
    int64_t last_reason_ms_ = -1000000;
    bool failure_told_ = false;
    std::string profile_; // of the window's own tracker
    bool viewing_ = false;
    bool detached_ = false;
    uint32_t rate_counter_ = 0;
    uint64_t rate_frames_ = 0;
    int64_t rate_since_ms_ = 0;
};

TrackerLink::TrackerLink() : engine_(std::make_unique<LinkEngine>(this)) {
    thread_ = std::thread([this] { run(); });
}

TrackerLink::~TrackerLink() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join(); // the thread stops the window's own tracker on its way out
}

void TrackerLink::post(std::function<void(LinkEngine&)> command) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        commands_.push_back(std::move(command));
    }
    wake_.notify_one();
}

// The link's thread: commands as they come, a poll of the tracker every poll_ms.
void TrackerLink::run() {
    auto next_poll = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_until(lock, next_poll, [this] { return stopping_ || !commands_.empty(); });
        if (stopping_)
            break;
        std::deque<std::function<void(LinkEngine&)>> todo;
        todo.swap(commands_);
        lock.unlock();
        for (auto& c : todo)
            c(*engine_);
        if (std::chrono::steady_clock::now() >= next_poll) {
            engine_->poll();
            next_poll = std::chrono::steady_clock::now() + std::chrono::milliseconds(LinkEngine::poll_ms);
        }
        lock.lock();
    }
    lock.unlock();
    engine_->finish();
}

void TrackerLink::start(const QString& profile) {
    post([p = profile.toStdString()](LinkEngine& e) {
        e.attach_again();
        e.start(p);
    });
}

void TrackerLink::restart() {
    post([](LinkEngine& e) { e.restart(); });
}

void TrackerLink::stop() {
    post([](LinkEngine& e) { e.stop(); });
}

void TrackerLink::pause() {
    post([](LinkEngine& e) { e.command(ovx_control::Command::pause); });
}

void TrackerLink::resume() {
    post([](LinkEngine& e) { e.command(ovx_control::Command::resume); });
}

void TrackerLink::recenter() {
    post([](LinkEngine& e) { e.command(ovx_control::Command::recenter); });
}

void TrackerLink::reload() {
    post([](LinkEngine& e) { e.command(ovx_control::Command::reload); });
}

void TrackerLink::set_viewing(bool viewing) {
    post([viewing](LinkEngine& e) { e.set_viewing(viewing); });
}

TrackerSnapshot TrackerLink::snapshot() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return snapshot_;
}

namespace {

// What a page shows of a snapshot: a server's record changes only with its published count.
bool same_view(const TrackerSnapshot& a, const TrackerSnapshot& b) {
    return a.mode == b.mode && a.state == b.state && a.have_pose == b.have_pose &&
           (!a.have_pose || std::memcmp(&a.pose, &b.pose, sizeof a.pose) == 0) && a.have_view == b.have_view &&
           (!a.have_view || (a.view.published == b.view.published && a.view.server_pid == b.view.server_pid)) && a.message == b.message &&
           a.servers == b.servers && a.fps == b.fps;
}

} // namespace

void TrackerLink::publish(const TrackerSnapshot& s) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (same_view(snapshot_, s))
        return;
    snapshot_ = s;
    ++generation_;
}

uint64_t TrackerLink::generation() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return generation_;
}

QString state_words(ovx_state_type state) {
    switch (state) {
    case INITIALIZING: return QObject::tr("Starting");
    case RUNNING: return QObject::tr("Tracking");
    case PAUSED: return QObject::tr("Paused");
    case STOPPED: return QObject::tr("Stopped");
    case ERROR: return QObject::tr("Failed");
    }
    return QObject::tr("Unknown");
}

} // namespace ovix_gui
