/*
 * Keeps one fixed-size record in a mapped file that processes inside Wine can read while this side
 * writes it. open() checks, sizes and maps the file; publish(), heartbeat(), mark_stopped() and
 * count_recentre_done() then change the private copy local_, and write_locked() copies it out
 * under the sequence number. Words from game_seq onward belong to the game side: they are only
 * read here, by read_game() and recentre_requests(). After close() the writers touch only local_,
 * and the next open() resets that. read_record_file() is the separate one-shot path that needs no
 * RecordFile and never writes.
 */
#include "bridge/record_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "wine/client/record_reader.h"

namespace ovx_bridge {

static_assert(sizeof(ovx_wine_record) == OVX_WINE_RECORD_SIZE);

namespace {

// The mapping is shared with other processes: each word goes through one 32-bit atomic access,
// the same discipline as the reader in wine/client (releasing stores, acquiring loads: in
// order without fences, which ThreadSanitizer cannot follow).
void store_word(void* base, std::size_t offset, uint32_t v) {
    // atomic_ref needs a 4-byte aligned word: the mapping starts on a page boundary, and callers
    // pass offsets that are multiples of 4.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(static_cast<char*>(base) + offset))
        .store(v, std::memory_order_release);
}

uint32_t load_word(const void* base, std::size_t offset) {
    return std::atomic_ref<uint32_t>(
               *reinterpret_cast<uint32_t*>(const_cast<char*>(static_cast<const char*>(base)) + offset))
        .load(std::memory_order_acquire);
}

// Call this before any other system call, such as close(), can overwrite errno.
std::string errno_text() { return std::strerror(errno); }

} // namespace

// Also falls back to /tmp when /dev/shm exists but this user cannot write there. The uid in the
// name gives each user a separate file.
std::string default_record_path() {
    struct stat st {};
    const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0;
    return std::string(shm ? "/dev/shm" : "/tmp") + "/ovix-wine-" + std::to_string(getuid());
}

const char* protocol_name(uint32_t protocol) {
    switch (protocol) {
    case OVX_WINE_PROTO_NPCLIENT: return "TrackIR (NPClient)";
    case OVX_WINE_PROTO_FREETRACK: return "FreeTrack (DLL)";
    case OVX_WINE_PROTO_FT_MAPPING: return "FreeTrack (FT_SharedMem)";
    default: return "none";
    }
}

// The wall clock, not the monotonic one, because the record's times are compared across processes.
// Seconds are widened to 64 bits before multiplying, which 32 bits could not hold.
uint64_t realtime_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t realtime_ms() { return realtime_ns() / 1000000u; }

RecordFile::~RecordFile() { close(); }

bool RecordFile::open(const std::string& path, std::string* error) {
    close();
    // No O_TRUNC: an existing record keeps its sequence, its recentre count and the last game.
    // Mode 0600 keeps a new file private to the user.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open the bridge record " + path + ": " + errno_text() +
                 (errno == ELOOP ? " (it is a symbolic link: remove it)" : "");
        return false;
    }
    struct stat st {};
    // Checks the descriptor already opened, not the path, so the file cannot be swapped between
    // the check and its use.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        ::close(fd);
        *error = "the bridge record " + path + " is not a plain file of yours: remove it and start again";
        return false;
    }
    // Never shrink: a reader may hold the file mapped, and a page that vanishes under it faults.
    if (st.st_size < off_t(sizeof(ovx_wine_record)) && ftruncate(fd, sizeof(ovx_wine_record)) != 0) {
        *error = "cannot size the bridge record " + path + ": " + errno_text();
        ::close(fd);
        return false;
    }
    // The mapping outlives the descriptor, which can be closed right away. Bytes added by
    // ftruncate read as zero, so a new file starts with sequence 0 and no recentres.
    void* view = mmap(nullptr, sizeof(ovx_wine_record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        *error = "cannot map the bridge record " + path + ": " + errno_text();
        return false;
    }
    // Set only once every step has worked, so a failed open leaves the object closed. The sequence
    // is then rounded to an even value above the old one: 6 gives 8, and 7, left by a writer that
    // died midway, gives 8 as well.
    view_ = static_cast<ovx_wine_record*>(view);
    path_ = path;
    // Carry on the sequence a previous bridge left, so readers never see it go back.
    seq_ = (load_word(view_, offsetof(ovx_wine_record, seq_begin)) + 2u) & ~1u;
    local_ = {};
    local_.magic = OVX_WINE_MAGIC;
    local_.version = OVX_WINE_VERSION;
    local_.size = sizeof(ovx_wine_record);
    local_.bridge_pid = uint32_t(getpid());
    // Carried over because local_ was just cleared; otherwise the first write would put the shared
    // count back to 0.
    local_.recentres_done = load_word(view_, offsetof(ovx_wine_record, recentres_done));
    local_.state = OVX_WINE_INITIALIZING;
    // Puts a valid header in the file at once, with heartbeat 0 and state INITIALIZING until the
    // first publish() or heartbeat().
    write_locked();
    return true;
}

// Only unmaps: the file stays, and its state is not changed to stopped. Call mark_stopped() first
// if readers should see that. Calling it twice is harmless.
void RecordFile::close() {
    if (view_ != nullptr)
        munmap(view_, sizeof(ovx_wine_record));
    view_ = nullptr;
}

void RecordFile::write_locked() {
    if (view_ == nullptr)
        return;
    // With seq_ at 8, seq_begin goes to 9 while the words change and to 10 at the end. seq_end
    // becomes 10 within the loop, so a copy taken midway has an odd or unequal pair.
    const uint32_t odd = seq_ + 1u, even = seq_ + 2u;
    seq_ = even;
    store_word(view_, offsetof(ovx_wine_record, seq_begin), odd);
    local_.seq_begin = even;
    local_.seq_end = even;
    // Stops at game_seq, byte 136, so 34 words are written and the game's part is never
    // overwritten with the zeros in local_. The 64-bit times go out as two words each; the
    // sequence keeps their halves together.
    uint32_t words[offsetof(ovx_wine_record, game_seq) / 4];
    std::memcpy(words, &local_, sizeof words);
    // The header's first words (magic, version, size) then the pose; seq_begin last of all.
    for (std::size_t i = 0; i < sizeof words / 4; ++i)
        if (i * 4 != offsetof(ovx_wine_record, seq_begin))
            store_word(view_, i * 4, words[i]);
    store_word(view_, offsetof(ovx_wine_record, seq_begin), even);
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
    // One clock reading serves both fields, so the heartbeat matches the pose time exactly, cut to
    // milliseconds.
    local_.pose_time_ns = realtime_ns();
    local_.heartbeat_ms = local_.pose_time_ns / 1000000u;
    write_locked();
}

// pose_time_ns and pose_counter stay as they were, so a reader can tell a live bridge from a fresh
// pose.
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
    if (view_ == nullptr)
        return false;
    auto* seq = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(view_) + offsetof(ovx_wine_record, game_seq));
    // An odd value means a game is in the middle of writing. The same word is loaded again after
    // the copy, and any change discards it; *out is filled only on success, so the caller keeps
    // its earlier values.
    const uint32_t before = std::atomic_ref<uint32_t>(*seq).load(std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;
    GameInfo g;
    g.id = load_word(view_, offsetof(ovx_wine_record, game_id));
    g.protocol = load_word(view_, offsetof(ovx_wine_record, game_protocol));
    g.time_ms = uint64_t(load_word(view_, offsetof(ovx_wine_record, game_time_ms))) |
                uint64_t(load_word(view_, offsetof(ovx_wine_record, game_time_ms) + 4)) << 32;
    char name[OVX_WINE_NAME_SIZE];
    for (std::size_t i = 0; i < sizeof name; i += 4) {
        const uint32_t w = load_word(view_, offsetof(ovx_wine_record, game_name) + i);
        std::memcpy(name + i, &w, 4);
    }
    if (std::atomic_ref<uint32_t>(*seq).load(std::memory_order_acquire) != before)
        return false;
    // The name comes from another process and may fill all 64 bytes, so the last one is forced to
    // zero before it is read as a C string.
    name[sizeof name - 1] = '\0';
    g.name = name;
    *out = g;
    return true;
}

// A single word cannot be torn, so it needs no sequence check. Gives 0 when no file is open.
uint32_t RecordFile::recentre_requests() const {
    return view_ == nullptr ? 0 : load_word(view_, offsetof(ovx_wine_record, recentre_requests));
}

bool read_record_file(const std::string& path, ovx_wine_record* out, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ENOENT ? "there is no bridge record " + path : "cannot open " + path + ": " + errno_text();
        return false;
    }
    struct stat st {};
    // The size is checked before mapping, since touching a mapped page beyond the end of the file
    // raises SIGBUS.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(sizeof(ovx_wine_record))) {
        ::close(fd);
        *why = path + " is not a whole bridge record (truncated or foreign)";
        return false;
    }
    void* view = mmap(nullptr, sizeof(ovx_wine_record), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        *why = "cannot map " + path + ": " + errno_text();
        return false;
    }
    ovx_read_result rc = OVX_READ_BUSY;
    // BUSY means the copy met a write in progress, which normally passes quickly, so it is tried
    // up to 100 times without sleeping. A record still busy after that, as when its writer died
    // midway, is reported as damaged.
    for (int i = 0; i < 100 && rc == OVX_READ_BUSY; ++i)
        rc = ovx_wine_read_record(view, sizeof(ovx_wine_record), out);
    munmap(view, sizeof(ovx_wine_record));
    switch (rc) {
    case OVX_READ_OK: return true;
    case OVX_READ_VERSION: *why = path + " was written by a bridge of another ovix version"; return false;
    case OVX_READ_NOT_OURS: *why = path + " is not an ovix bridge record"; return false;
    default: *why = path + " holds a damaged bridge record"; return false;
    }
}

} // namespace ovx_bridge
