#include "outputs/wine/record/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "outputs/wine/record/record_reader.h"

namespace ovx_bridge {

static_assert(sizeof(ovx_wine_record) == OVX_WINE_RECORD_SIZE);

namespace {

std::string errno_text() { return std::strerror(errno); }

std::string octal_mode(mode_t m) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(m & 07777));
    return text;
}

bool read_all_at(int fd, uint32_t offset, void* buf, uint32_t len) {
    for (uint32_t done = 0; done < len;) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buf) + done, len - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // the end of a short file, or an error
        done += uint32_t(n);
    }
    return true;
}

bool write_all_at(int fd, uint32_t offset, const void* buf, uint32_t len) {
    for (uint32_t done = 0; done < len;) {
        const ssize_t n = ::pwrite(fd, static_cast<const char*>(buf) + done, len - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += uint32_t(n);
    }
    return true;
}

int fd_read_at(void* ctx, uint32_t offset, void* buf, uint32_t len) {
    return read_all_at(*static_cast<int*>(ctx), offset, buf, len) ? 1 : 0;
}

int fd_write_at(void* ctx, uint32_t offset, const void* buf, uint32_t len) {
    return write_all_at(*static_cast<int*>(ctx), offset, buf, len) ? 1 : 0;
}

uint32_t read_word(int fd, std::size_t offset) {
    uint32_t v = 0;
    return read_all_at(fd, uint32_t(offset), &v, 4) ? v : 0;
}

std::string dir_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string stat_problem(const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        return "is not a directory";
    if (st.st_uid != geteuid())
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0)
        return "is open to other users (mode " + octal_mode(st.st_mode) + ")";
    return {};
}

// Opens the record's directory without following a link in its last step, and checks what was
// opened (not the name, which could change meanwhile). -1 with *error for the user.
int open_private_dir(const std::string& dir, std::string* error) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP || errno == ENOTDIR
                     ? "the bridge record's directory " + dir + " is a symbolic link or no directory"
                     : "cannot open the bridge record's directory " + dir + ": " + errno_text();
        return -1;
    }
    struct stat st {};
    std::string why = fstat(fd, &st) != 0 ? "cannot be examined: " + errno_text() : stat_problem(st);
    if (!why.empty()) {
        ::close(fd);
        const bool yours = S_ISDIR(st.st_mode) && st.st_uid == geteuid();
        *error = "the bridge record's directory " + dir + " " + why +
                 ": the record must be in a directory of yours nobody else may enter (" +
                 (yours ? "chmod 700 it, or leave --record out for ovix's own)" : "leave --record out for ovix's own)");
        return -1;
    }
    return fd;
}

// A record the checks accept: a plain file of this user's, mode 0600, one link. Empty or why not.
std::string file_problem(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return "is not a plain file";
    if (st.st_uid != geteuid())
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 07777) != 0600)
        return "has mode " + octal_mode(st.st_mode) + ", not 0600";
    if (st.st_nlink != 1)
        return "has " + std::to_string(st.st_nlink) + " links (another name for it exists)";
    return {};
}

// Opens the record at `path` after checking its directory and then the file itself; creates it
// (mode 0600) when `create`. -1 with *error for the user.
int open_record(const std::string& path, bool create, std::string* error) {
    const std::string dir = dir_of(path), name = path.substr(path.rfind('/') + 1);
    if (name.empty()) {
        *error = "the bridge record " + path + " names a directory, not a file";
        return -1;
    }
    const int dfd = open_private_dir(dir, error);
    if (dfd < 0)
        return -1;
    const int flags = (create ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    bool created = false;
    int fd = create ? ::openat(dfd, name.c_str(), flags | O_CREAT | O_EXCL, 0600) : -1;
    if (fd >= 0)
        created = true;
    else if (!create || errno == EEXIST)
        fd = ::openat(dfd, name.c_str(), flags);
    const int open_errno = errno;
    ::close(dfd);
    if (fd < 0) {
        *error = open_errno == ENOENT ? "there is no bridge record " + path
                                      : "cannot open the bridge record " + path + ": " + std::strerror(open_errno) +
                                            (open_errno == ELOOP ? " (it is a symbolic link: remove it)" : "");
        return -1;
    }
    // The mode asked for at creation passed through the umask; the record's is exactly 0600.
    if (created && fchmod(fd, 0600) != 0) {
        *error = "cannot set the mode of the bridge record " + path + ": " + errno_text();
        ::close(fd);
        return -1;
    }
    struct stat st {};
    std::string why = fstat(fd, &st) != 0 ? "cannot be examined: " + errno_text() : file_problem(st);
    if (!why.empty()) {
        ::close(fd);
        *error = "the bridge record " + path + " " + why + ": remove it and start again";
        return -1;
    }
    return fd;
}

} // namespace

std::string private_dir_problem(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        return "cannot be examined: " + errno_text();
    return S_ISLNK(st.st_mode) ? "is a symbolic link" : stat_problem(st);
}

std::string record_path_under(const std::string& base, std::string* note) {
    const std::string first = base + "/ovix-" + std::to_string(geteuid());
    std::string passed; // the names not taken, and why, for the note
    for (int n = 1; n <= 20; ++n) {
        const std::string dir = n == 1 ? first : first + "-" + std::to_string(n);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            *note = "cannot create a directory for the bridge record in " + base + ": " + errno_text();
            return {};
        }
        const std::string why = private_dir_problem(dir);
        if (why.empty()) {
            if (!passed.empty())
                *note = passed + ": the bridge record goes to " + dir + " instead";
            return dir + "/wine-record";
        }
        passed += (passed.empty() ? "" : "; ") + dir + " " + why;
    }
    *note = "no private directory for the bridge record could be had in " + base + " (" + passed +
            "): give one of yours with --record";
    return {};
}

std::string default_record_path(std::string* note) {
    struct stat st {};
    const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0;
    std::string ignored;
    return record_path_under(shm ? "/dev/shm" : "/tmp", note != nullptr ? note : &ignored);
}

const char* protocol_name(uint32_t protocol) {
    switch (protocol) {
    case OVX_WINE_PROTO_NPCLIENT: return "TrackIR (NPClient)";
    case OVX_WINE_PROTO_FREETRACK: return "FreeTrack (DLL)";
    case OVX_WINE_PROTO_FT_MAPPING: return "FreeTrack (FT_SharedMem)";
    default: return "none";
    }
}

uint64_t realtime_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t realtime_ms() { return realtime_ns() / 1000000u; }

RecordFile::~RecordFile() { close(); }

bool RecordFile::open(const std::string& path, std::string* error) {
    close();
    if (path.empty()) {
        *error = "no place for the bridge record";
        return false;
    }
    const int fd = open_record(path, true, error);
    if (fd < 0)
        return false;
    // One writer at a time: two bridges would interleave their trackers' poses, and the first
    // to end would mark the record stopped under the other.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const uint32_t pid = errno == EWOULDBLOCK ? read_word(fd, offsetof(ovx_wine_record, bridge_pid)) : 0;
        *error = errno == EWOULDBLOCK
                     ? "another bridge" + (pid != 0 ? " (pid " + std::to_string(pid) + ")" : std::string()) +
                           " already writes the bridge record " + path +
                           ": end it first (Ctrl-C in its terminal), or give this one another --record"
                     : "cannot lock the bridge record " + path + ": " + errno_text();
        ::close(fd);
        return false;
    }
    struct stat st {};
    // Never shrink: a game may be reading it.
    if (fstat(fd, &st) != 0 || (st.st_size < off_t(sizeof(ovx_wine_record)) && ftruncate(fd, sizeof(ovx_wine_record)) != 0)) {
        *error = "cannot size the bridge record " + path + ": " + errno_text();
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    // Carry on the sequence a previous bridge left, so readers never see it go back.
    seq_ = (read_word(fd_, offsetof(ovx_wine_record, seq_begin)) + 2u) & ~1u;
    local_ = {};
    local_.magic = OVX_WINE_MAGIC;
    local_.version = OVX_WINE_VERSION;
    local_.size = sizeof(ovx_wine_record);
    local_.bridge_pid = uint32_t(getpid());
    local_.recentres_done = read_word(fd_, offsetof(ovx_wine_record, recentres_done));
    local_.state = OVX_WINE_INITIALIZING;
    write_locked();
    return true;
}

void RecordFile::close() {
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
    fd_ = -1;
}

void RecordFile::write_locked() {
    if (fd_ < 0)
        return;
    const uint32_t odd = seq_ + 1u, even = seq_ + 2u;
    seq_ = even;
    local_.seq_begin = odd;
    local_.seq_end = even;
    // seq_begin odd first, then the header and the pose (seq_end among them), seq_begin even
    // last: the order the readers' check relies on. Each write lands whole or, on a file that
    // was cut short meanwhile, grows it again; the game part beyond is the DLLs'.
    write_all_at(fd_, offsetof(ovx_wine_record, seq_begin), &odd, 4);
    write_all_at(fd_, 0, &local_, offsetof(ovx_wine_record, game_seq));
    write_all_at(fd_, offsetof(ovx_wine_record, seq_begin), &even, 4);
    local_.seq_begin = even;
    // A record someone cut short has lost its game part: the DLLs read it as "not present"
    // until it has its whole size again.
    struct stat st {};
    if (fstat(fd_, &st) == 0 && st.st_size < off_t(sizeof(ovx_wine_record)) && ftruncate(fd_, sizeof(ovx_wine_record)) != 0) {
        // A full file system: the next write tries again.
    }
}

void RecordFile::publish(const Pose& p, uint32_t state) {
    local_.yaw = p.yaw;
    local_.pitch = p.pitch;
    local_.roll = p.roll;
    local_.tx = p.tx;
    local_.ty = p.ty;
    local_.tz = p.tz;
    local_.raw_yaw = p.raw_yaw;
    local_.raw_pitch = p.raw_pitch;
    local_.raw_roll = p.raw_roll;
    local_.raw_tx = p.raw_tx;
    local_.raw_ty = p.raw_ty;
    local_.raw_tz = p.raw_tz;
    std::memcpy(local_.points_x, p.points_x, sizeof local_.points_x);
    std::memcpy(local_.points_y, p.points_y, sizeof local_.points_y);
    local_.resolution_x = p.resolution_x;
    local_.resolution_y = p.resolution_y;
    local_.pose_counter = p.counter;
    local_.state = state;
    local_.pose_time_ns = realtime_ns();
    local_.heartbeat_ms = local_.pose_time_ns / 1000000u;
    write_locked();
}

void RecordFile::heartbeat(uint32_t state) {
    local_.state = state;
    local_.heartbeat_ms = realtime_ms();
    write_locked();
}

void RecordFile::mark_stopped() {
    local_.state = OVX_WINE_STOPPED;
    local_.heartbeat_ms = 0;
    write_locked();
}

void RecordFile::count_recentre_done() {
    ++local_.recentres_done;
    write_locked();
}

bool RecordFile::read_game(GameInfo* out) const {
    if (fd_ < 0)
        return false;
    // Read on to the record's end: a record cut short anywhere has no game report, as it reads
    // "not present" for the DLLs.
    struct {
        uint32_t seq, id, protocol, recentre_requests, time_lo, time_hi;
        char name[OVX_WINE_NAME_SIZE];
        uint32_t helper_part[2];
    } part;
    static_assert(sizeof part == sizeof(ovx_wine_record) - OVX_WINE_GAME_OFFSET);
    const uint32_t before = read_word(fd_, OVX_WINE_GAME_OFFSET);
    if ((before & 1u) != 0 || !read_all_at(fd_, OVX_WINE_GAME_OFFSET, &part, sizeof part) || part.seq != before ||
        read_word(fd_, OVX_WINE_GAME_OFFSET) != before)
        return false;
    GameInfo g;
    g.id = part.id;
    g.protocol = part.protocol;
    g.time_ms = uint64_t(part.time_lo) | uint64_t(part.time_hi) << 32;
    part.name[sizeof part.name - 1] = '\0';
    g.name = part.name;
    *out = g;
    return true;
}

uint32_t RecordFile::recentre_requests() const {
    return fd_ < 0 ? 0 : read_word(fd_, offsetof(ovx_wine_record, recentre_requests));
}

bool read_record_file(const std::string& path, ovx_wine_record* out, std::string* why) {
    const int fd = open_record(path, false, why);
    if (fd < 0)
        return false;
    int ctx = fd;
    const ovx_record_io io = {&ctx, fd_read_at, fd_write_at};
    ovx_read_result rc = OVX_READ_BUSY;
    for (int i = 0; i < 100 && rc == OVX_READ_BUSY; ++i)
        rc = ovx_wine_read_io(&io, out);
    ::close(fd);
    switch (rc) {
    case OVX_READ_OK: return true;
    case OVX_READ_TOO_SHORT: *why = path + " is not a whole bridge record (truncated or foreign)"; return false;
    case OVX_READ_VERSION: *why = path + " was written by a bridge of another ovix version"; return false;
    case OVX_READ_NOT_OURS: *why = path + " is not an ovix bridge record"; return false;
    default: *why = path + " holds a damaged bridge record"; return false;
    }
}

void remove_record_file(const std::string& path, std::vector<std::string>* log) {
    const std::string dir = dir_of(path), name = path.substr(path.rfind('/') + 1);
    std::string why;
    struct stat dir_st {};
    if (name.empty() || lstat(dir.c_str(), &dir_st) != 0)
        return;
    const int dfd = open_private_dir(dir, &why);
    if (dfd < 0) {
        log->push_back("kept " + path + ": " + why);
        return;
    }
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        log->push_back("kept the bridge record " + path + ": " + errno_text() +
                       (errno == ELOOP ? " (it is a symbolic link)" : ""));
        ::close(dfd);
        return;
    }
    if (fd >= 0) {
        struct stat st {}, named {};
        why = fstat(fd, &st) != 0 ? "cannot be examined: " + errno_text() : file_problem(st);
        if (why.empty() && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const uint32_t pid = errno == EWOULDBLOCK ? read_word(fd, offsetof(ovx_wine_record, bridge_pid)) : 0;
            why = errno == EWOULDBLOCK ? "a bridge" + (pid != 0 ? " (pid " + std::to_string(pid) + ")" : std::string()) +
                                             " still uses it"
                                       : "cannot lock it: " + errno_text();
        }
        // Under the lock, and only the file that was checked (the name could name another by now).
        if (why.empty() && (fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != st.st_ino ||
                            named.st_dev != st.st_dev))
            why = "it was replaced meanwhile";
        if (why.empty() && unlinkat(dfd, name.c_str(), 0) != 0)
            why = "cannot remove it: " + errno_text();
        log->push_back(why.empty() ? "removed the bridge record " + path : "kept the bridge record " + path + ": " + why);
        ::close(fd); // releases the lock
    }
    ::close(dfd);
    // ovix's own directory goes with its last file; one the user named with --record stays.
    const std::string base = dir.substr(dir.rfind('/') + 1), own = "ovix-" + std::to_string(geteuid());
    if ((base == own || base.rfind(own + "-", 0) == 0) && ::rmdir(dir.c_str()) == 0)
        log->push_back("removed " + dir);
}

} // namespace ovx_bridge
