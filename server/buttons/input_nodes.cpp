/*
 * Finds the event device nodes and reads key presses from one without blocking. event_nodes()
 * lists the paths, open() turns one into a descriptor plus a libevdev handle, and next_press()
 * takes presses from it one at a time. A node owns both and hands them over when moved.
 */
#include "server/buttons/input_nodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <libevdev/libevdev.h>

namespace ovx_buttons {

std::string input_dir() {
    const char* dir = std::getenv("OVIX_INPUT_DIR");
    return dir != nullptr && dir[0] != '\0' ? dir : "/dev/input";
}

std::vector<std::string> event_nodes() {
    // The number is kept beside the path so that the sort is numeric: event2 comes before event10,
    // which a sort of the paths alone would reverse.
    std::vector<std::pair<long, std::string>> found;
    const std::string dir = input_dir();
    if (DIR* d = opendir(dir.c_str()); d != nullptr) {
        while (const dirent* e = readdir(d)) {
            if (std::strncmp(e->d_name, "event", 5) != 0)
                continue;
            char* end = nullptr;
            const long n = std::strtol(e->d_name + 5, &end, 10);
            // Passes over a bare "event" without digits and names with something after the number,
            // such as "event3x".
            if (end == e->d_name + 5 || *end != '\0')
                continue;
            found.emplace_back(n, dir + "/" + e->d_name);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

InputNode::InputNode(InputNode&& o) noexcept { *this = std::move(o); }

InputNode& InputNode::operator=(InputNode&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        dev_ = o.dev_;
        path_ = std::move(o.path_);
        name_ = std::move(o.name_);
        // The source must give up both, or its destructor would release what this node now owns.
        o.fd_ = -1;
        o.dev_ = nullptr;
    }
    return *this;
}

bool InputNode::open(const std::string& path, std::string* error) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    libevdev* dev = nullptr;
    // libevdev answers a negative errno value, so the message is made from -rc and not from errno.
    if (const int rc = libevdev_new_from_fd(fd, &dev); rc < 0) {
        *error = std::string("not an event device (") + std::strerror(-rc) + ")";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    dev_ = dev;
    path_ = path;
    const char* name = libevdev_get_name(dev);
    name_ = name != nullptr ? name : "";
    return true;
}

void InputNode::close() {
    // libevdev_free() leaves the descriptor open, so it is closed separately.
    if (dev_ != nullptr)
        libevdev_free(dev_);
    if (fd_ >= 0)
        ::close(fd_);
    dev_ = nullptr;
    fd_ = -1;
}

bool InputNode::has_key(int code) const {
    // The sign is checked before the cast, so the -1 that key_code() gives for an unknown name is
    // not looked up as a huge code.
    return dev_ != nullptr && code >= 0 && libevdev_has_event_code(dev_, EV_KEY, static_cast<unsigned>(code)) == 1;
}

bool InputNode::next_press(int* code, bool* gone) {
    *gone = false;
    if (dev_ == nullptr) {
        *gone = true;
        return false;
    }
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event ev{};
        const int rc = libevdev_next_event(dev_, flags, &ev);
        if (rc == -EAGAIN) {
            // In normal mode -EAGAIN means nothing waits; in sync mode it means the replay is
            // finished, and newer events may still be waiting.
            if (flags == LIBEVDEV_READ_FLAG_NORMAL)
                return false;
            flags = LIBEVDEV_READ_FLAG_NORMAL; // caught up after dropped events
            continue;
        }
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // The kernel dropped events: libevdev replays the state; a press lost in the gap
            // is not invented from it.
            flags = LIBEVDEV_READ_FLAG_SYNC;
            continue;
        }
        if (rc < 0) {
            *gone = true;
            return false;
        }
        if (flags == LIBEVDEV_READ_FLAG_NORMAL && ev.type == EV_KEY && ev.value == 1) {
            *code = ev.code;
            return true;
        }
    }
}

std::string key_name(int code) {
    const char* n = libevdev_event_code_get_name(EV_KEY, static_cast<unsigned>(code));
    return n != nullptr ? n : "";
}

int key_code(const std::string& name) { return libevdev_event_code_from_name(EV_KEY, name.c_str()); }

} // namespace ovx_buttons
