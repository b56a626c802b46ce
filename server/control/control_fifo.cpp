/*
 * Carries one-byte commands between processes through numbered fifos, and holds both the sending
 * and the receiving end. A Listener takes a free slot, then a thread of its own polls the fifo and
 * a stop descriptor and passes recognised bytes to the handler. send() walks the slots and writes
 * only where the lock is held, so a leftover fifo is not mistaken for a server. The thread and
 * stop() share one heap State, which is freed only after the thread has been joined.
 */
#include "server/control/control_fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"

namespace ovx_control {
namespace {

constexpr const char* fifo_name = "ovx_control%d.fifo";

// The directory goes into a printf template: a '%' in HOME must stay literal.
std::string fifo_template() {
    char* p = ovx_int_get_default_file_name(fifo_name);
    if (p == nullptr)
        return {};
    std::string raw = p;
    std::free(p);
    // The cut goes by the length of the unexpanded name, so it relies on the path ending in
    // fifo_name exactly as passed in.
    std::string dir = raw.substr(0, raw.size() - std::string(fifo_name).size());
    std::string escaped;
    for (char c : dir) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    // The name is added unescaped so that its %d stays the only conversion: a directory
    // "/home/a%b/" gives "/home/a%%b/ovx_control%d.fifo".
    return escaped + fifo_name;
}

bool is_fifo(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Must accept every Command value: the listener drops a byte that is not listed here before the
// handler sees it.
bool valid(char c) { return c == 'r' || c == 'p' || c == 'c' || c == 'l' || c == 'v'; }

} // namespace

std::string fifo_path(int slot) {
    char* p = ovx_int_get_default_file_name(fifo_name);
    if (p == nullptr)
        return {};
    std::string raw = p;
    std::free(p);
    std::string dir = raw.substr(0, raw.size() - std::string(fifo_name).size());
    // No doubling of '%' here, since this path is used as it stands and not as a format.
    return dir + "ovx_control" + std::to_string(slot) + ".fifo";
}

bool listening(int slot) {
    std::string path = fifo_path(slot);
    if (path.empty() || !is_fifo(path))
        return false;
    std::string lock = path + ".lock";
    struct stat st {};
    if (stat(lock.c_str(), &st) != 0)
        return false;
    // Only an answer of 1 counts as a held lock; anything else means that nobody listens.
    return ovx_int_server_running_already(lock.c_str(), true, nullptr, false) == 1;
}

int send(Command cmd, std::string* error) {
    if (std::getenv("HOME") == nullptr) {
        *error = "HOME is not set, so there is no configuration directory";
        return -1;
    }
    int reached = 0;
    for (int slot = 0; slot < slots; ++slot) {
        if (!listening(slot))
            continue;
        std::string path = fifo_path(slot);
        // The server may end between the lock test and this open, so a failure skips the slot and
        // does not end the round.
        int fd = ovx_int_open_fifo_for_writing(path.c_str(), false);
        if (fd < 0)
            continue;
        const char byte = static_cast<char>(cmd);
        if (ovx_int_fifo_send(fd, &byte, 1) == 0)
            ++reached;
        close(fd);
    }
    return reached;
}

struct Listener::State {
    int fifo_fd = -1;
    int keep_open_fd = -1; // our own writer, so the fifo never reports a hang-up
    int stop_fd = -1;
    semaphore_p lock = nullptr;
    Handler handler;
    std::thread thread;
};

bool Listener::start(Handler handler) {
    if (state_ != nullptr)
        return true;
    std::string tmpl = fifo_template();
    if (tmpl.empty())
        return false;
    auto* s = new State;
    s->handler = handler;
    char* name = nullptr;
    int num = 0;
    s->fifo_fd = ovx_int_open_unique_fifo(&name, &num, tmpl.c_str(), slots, &s->lock);
    if (s->fifo_fd < 0) {
        ovx_int_log_message("No control fifo could be taken; remote control is off.\n");
        std::free(name);
        delete s;
        return false;
    }
    path_ = name;
    std::free(name);
    fcntl(s->fifo_fd, F_SETFD, FD_CLOEXEC);
    // Comes after fifo_fd is open, because a non-blocking open for writing fails with ENXIO while
    // a fifo has no reader.
    s->keep_open_fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    s->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->stop_fd < 0) {
        ovx_int_my_perror("eventfd");
        if (s->keep_open_fd >= 0)
            close(s->keep_open_fd);
        close(s->fifo_fd);
        ovx_int_closeSemaphore(s->lock);
        delete s;
        return false;
    }
    state_ = s;
    s->thread = std::thread([s] {
        for (;;) {
            pollfd fds[2] = {{s->fifo_fd, POLLIN, 0}, {s->stop_fd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                ovx_int_my_perror("poll@control listener");
                return;
            }
            // Looked at before the fifo, so commands still queued when stop() is called are
            // dropped.
            if ((fds[1].revents & POLLIN) != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;
            char buf[64];
            ssize_t n = ovx_int_fifo_receive(s->fifo_fd, buf, sizeof buf);
            // One read may hold several commands, handled in order: "rxp" recentres, skips the x
            // and pauses. A negative n runs no round.
            for (ssize_t i = 0; i < n; ++i) {
                if (valid(buf[i]) && s->handler.on_command != nullptr)
                    s->handler.on_command(static_cast<Command>(buf[i]), s->handler.user);
            }
        }
    });
    ovx_int_log_message("Listening for remote control on %s\n", path_.c_str());
    return true;
}

void Listener::stop() {
    State* s = state_;
    if (s == nullptr)
        return;
    uint64_t one = 1;
    ssize_t ignored = write(s->stop_fd, &one, sizeof one); // a counter write cannot fail here
    (void)ignored;
    // The thread uses the descriptors and s until it returns, so everything below must wait for
    // it. A handler must not call stop(), as the thread would then join itself.
    s->thread.join();
    close(s->stop_fd);
    if (s->keep_open_fd >= 0)
        close(s->keep_open_fd);
    close(s->fifo_fd);
    // Removed while the lock is still held: after the release another server could take the slot,
    // and this would delete its fifo.
    unlink(path_.c_str());
    ovx_int_closeSemaphore(s->lock);
    delete s;
    state_ = nullptr;
}

Listener::~Listener() { stop(); }

} // namespace ovx_control
