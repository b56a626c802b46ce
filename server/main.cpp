// ovx_server1: the tracking server a client library starts for its application.
//
//   ovx_server1 <profile> <shared file> <client pid>
//
// It hosts the core library, publishes every new pose into the client's shared record and
// follows the commands written there. It ends, shutting tracking down, when the client sends
// STOP, when the client process is gone, or on SIGTERM, SIGINT, SIGHUP or SIGQUIT.
//
// The client library runs <PREFIX>/ovx_server1 when the configuration's PREFIX holds it, else
// the one of its own installation; tests point the environment variable OVIX_SERVER_PATH (read
// only when set and not empty) at another program path. Its standard streams lead to /dev/null:
// what it has to say goes to its log, and the reasons for the user into the shared file.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "common/utils/utils.h"
#include "ovix/version.h"
#include "server/buttons/button_watch.h"
#include "server/client_watch.h"
#include "server/descriptor_limit.h"
#include "server/preview_publisher.h"
#include "server/shared_record.h"
#include "server/tracking_host.h"
#include "server/control/remote_requests.h"

namespace {

// Commands are read from shared memory, which offers no wake-up: this is their latency, and
// well inside the 100 ms within which a vanished client must be noticed.
constexpr int loop_period_ms = 10;
// Last resort when tracking does not shut down: the client stops waiting long before this.
constexpr unsigned shutdown_limit_s = 10;

bool parse_pid(const char* text, pid_t* pid) {
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v == 0 || v > 0x7fffffffUL || text[0] == '-')
        return false;
    *pid = static_cast<pid_t>(v);
    return true;
}

int open_signal_fd() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&set, sig);
    // Blocked before any thread starts, so the tracking thread inherits the mask and the
    // signals arrive only through the descriptor.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

void drain(int fd, size_t unit) {
    char buf[sizeof(signalfd_siginfo)];
    while (read(fd, buf, unit) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ovx_server1 %s\n", OVIX_VERSION);
        return 0;
    }
    pid_t client = 0;
    if (argc != 4 || !parse_pid(argv[3], &client)) {
        std::fprintf(stderr, "usage: %s <profile> <shared file> <client pid>\n", argv[0]);
        ovx_int_log_message("ovx_server1: wrong arguments, expected <profile> <shared file> <client pid>!\n");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    ovx_server::raise_descriptor_limit();
    int sig_fd = open_signal_fd();
    int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const std::string profile = argv[1];
    const std::string path = argv[2];
    ovx_int_log_message("Tracking server for client %d, profile '%s', file '%s'\n", static_cast<int>(client),
                        profile.c_str(), path.c_str());

    ovx_server::ClientWatch watch(client);
    ovx_server::SharedRecord record;
    if (!record.open(path))
        return 1;
    // The client names this file when it tells the user where to read more.
    if (const char* log = ovx_int_get_logfile_name(); log != nullptr)
        record.report_log_file(log);
    ovx_server::PreviewPublisher preview; // outlives the host's tracking thread
    ovx_server::TrackingHost host(record, wake_fd);
    host.start(profile);
    // Lets `ovix recenter|pause|resume` reach this server; without a free fifo it runs on
    // without remote control.
    ovx_control::RemoteRequests remote(wake_fd);
    if (remote.start()) {
        const std::string& fifo = remote.fifo_path();
        preview.set_path(fifo.substr(0, fifo.size() - 5) + ".view");
        host.set_preview(&preview);
    }

    // Controller buttons that recentre and pause, read on their own thread; read again once
    // the tracking thread has carried out a reload (the window changed them). The file is read
    // again there only: the tracking thread tells a changed head model from what the store
    // held before, which a read of the file here would have replaced already.
    ovx_buttons::ButtonWatch buttons(wake_fd);
    std::string button_words; // about settings of the wrong form
    bool words_changed = false;
    unsigned reloads_seen = 0;
    auto read_buttons = [&buttons, &button_words, &words_changed](bool reload) {
        std::vector<std::string> wrong;
        std::vector<ovx_buttons::Binding> bindings = ovx_buttons::configured_buttons(&wrong);
        std::string words;
        for (const std::string& w : wrong)
            words += (words.empty() ? "" : "; ") + w;
        if (words != button_words) {
            for (const std::string& w : wrong)
                ovx_int_log_message("%s\n", w.c_str());
            button_words = words;
            words_changed = true;
        }
        if (buttons.replace(std::move(bindings)) && reload)
            ovx_int_log_message("Controller buttons read again after a reload.\n");
    };
    read_buttons(false);

    unsigned notice_version = 0;
    std::string told; // the buttons' last words to the client

    bool client_gone = false;
    for (;;) {
        pollfd fds[3] = {{sig_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
        poll(fds, 3, loop_period_ms);
        if (sig_fd >= 0 && (fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (read(sig_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                ovx_int_log_message("Got signal %u, shutting down!\n", info.ssi_signo);
            break;
        }
        if (watch.gone()) {
            ovx_int_log_message("Client %d is gone, shutting down!\n", static_cast<int>(client));
            client_gone = true;
            break;
        }
        if (wake_fd >= 0)
            drain(wake_fd, sizeof(uint64_t));
        // Remote commands go into the record as the client's would, so one path carries out both.
        ovx_control::Pending p = remote.take();
        const ovx_buttons::Presses pressed = buttons.take();
        p.recenter = p.recenter || pressed.recenter;
        if (const unsigned r = host.reloads_done(); r != reloads_seen) {
            reloads_seen = r;
            read_buttons(true);
        }
        if (const unsigned v = buttons.notice_version(); v != notice_version || words_changed) {
            notice_version = v;
            words_changed = false;
            // The configuration's words stay; words about a device go when it turns up, and
            // only where they are still what the client reads.
            std::string words = buttons.notice();
            if (!button_words.empty())
                words = button_words + (words.empty() ? "" : "; " + words);
            if (!words.empty() || record.reason() == told)
                host.tell_notice(words);
            told = words;
        } else if (!button_words.empty() && told.empty()) {
            host.tell_notice(button_words);
            told = button_words;
        }
        if (p.reload)
            host.request_reload();
        if (p.preview)
            preview.request(ovx_server::PreviewPublisher::now_ms());
        if (p.recenter || p.pause || p.resume) {
            record.access([&p](ovx_comm& c) {
                if (p.recenter)
                    c.recenter = 1;
                if (p.pause)
                    c.cmd = PAUSE_CMD;
                if (p.resume)
                    c.cmd = RUN_CMD;
            });
        }
        if (pressed.pauses % 2 != 0) // an even number of presses leaves things as they were
            record.access([](ovx_comm& c) { c.cmd = c.cmd == PAUSE_CMD ? RUN_CMD : PAUSE_CMD; });
        if (!host.follow_commands()) {
            ovx_int_log_message("Client asked to stop, shutting down!\n");
            break;
        }
        if (const int64_t now = ovx_server::PreviewPublisher::now_ms(); preview.looking(now)) {
            uint8_t shown = STOPPED;
            record.access([&shown](ovx_comm& c) { shown = c.state; });
            preview.tick(now, shown, record.reason());
        }
    }

    remote.stop();
    buttons.stop();
    alarm(shutdown_limit_s);
    // Nobody reads the record any more: remove it first, so even a tracking shutdown that
    // hangs until the alarm leaves no stale file behind.
    if (client_gone)
        record.close();
    host.stop();
    preview.close();
    record.close();
    if (sig_fd >= 0)
        close(sig_fd);
    if (wake_fd >= 0)
        close(wake_fd);
    ovx_int_log_message("Tracking server ended.\n");
    return 0;
}
