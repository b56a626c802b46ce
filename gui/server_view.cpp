#include "gui/server_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "server/control/control_fifo.h"

namespace ovix_gui {

std::vector<RunningServer> running_servers() {
    std::vector<RunningServer> found;
    for (int slot = 0; slot < ovx_control::slots; ++slot) {
        if (!ovx_control::listening(slot))
            continue;
        std::string fifo = ovx_control::fifo_path(slot);
        found.push_back({slot, fifo.substr(0, fifo.size() - 5) + ".view"});
    }
    return found;
}

std::optional<ovx_view_record> read_view(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    void* data = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(sizeof(ovx_view_record)) && st.st_uid == getuid())
        data = mmap(nullptr, sizeof(ovx_view_record), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (data == MAP_FAILED)
        return std::nullopt;
    const auto* shared = static_cast<const ovx_view_record*>(data);
    std::optional<ovx_view_record> result;
    for (int attempt = 0; attempt < 4 && !result; ++attempt) {
        const uint32_t before = __atomic_load_n(&shared->sequence, __ATOMIC_ACQUIRE);
        if ((before & 1u) != 0)
            continue;
        ovx_view_record copy;
        std::memcpy(&copy, shared, sizeof copy);
        // The copy's loads must stay before the second load of the counter. x86 keeps loads in
        // order, so keeping the compiler from moving them is enough (and, unlike a thread
        // fence, ThreadSanitizer supports it).
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        // A server of another version lays the record out otherwise: its picture is not shown.
        if (__atomic_load_n(&shared->sequence, __ATOMIC_ACQUIRE) == before && copy.magic == OVX_VIEW_MAGIC &&
            copy.version == OVX_VIEW_VERSION && copy.image_w <= OVX_VIEW_MAX_W && copy.image_h <= OVX_VIEW_MAX_H)
            result = copy;
    }
    munmap(data, sizeof(ovx_view_record));
    return result;
}

pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The command name in parentheses may hold blanks; the fields after its ')' do not.
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close_paren + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

} // namespace ovix_gui
