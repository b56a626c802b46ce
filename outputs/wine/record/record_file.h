// The Linux side of the bridge record (wine_record.h): a small file in a directory of the user's
// own that nobody else may enter, in /dev/shm (which Proton's container shares with the host),
// or /tmp where that is missing. The bridge keeps it up to date while the DLLs inside Wine read
// it. Both sides read and write it by copy (pread/pwrite), never through a mapping: a file that
// shrinks under them then reads short ("not present") instead of faulting. One bridge writes a
// record at a time (it holds a lock on the file for its life). The file stays when the bridge
// ends (marked stopped), so a game that holds it open sees the bridge come back, and
// `ovix wine check` can still name the last game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outputs/wine/record/wine_record.h"

namespace ovx_bridge {

// The record's default place: /dev/shm/ovix-<uid>/wine-record, or under /tmp when /dev/shm is
// not a directory. See record_path_under.
std::string default_record_path(std::string* note = nullptr);
// <base>/ovix-<uid>/wine-record, the directory created with mode 0700 when missing. A directory
// of that name that is not this user's own, closed to everybody else and a real directory (not
// a link) is never used: the next name that is (ovix-<uid>-2, -3, ...) is taken and *note says
// so. Empty, with *note saying why, when there is none.
std::string record_path_under(const std::string& base, std::string* note);

// Why `dir` may not hold a bridge record (it is a link, not a directory, another user's, open to
// others), or empty when it may.
std::string private_dir_problem(const std::string& dir);

struct Pose {
    float yaw, pitch, roll, tx, ty, tz;
    float raw_yaw, raw_pitch, raw_roll, raw_tx, raw_ty, raw_tz;
    float points_x[3], points_y[3];
    uint32_t resolution_x, resolution_y;
    uint32_t counter;
};

struct GameInfo {
    uint32_t id = 0;
    uint32_t protocol = OVX_WINE_PROTO_NONE;
    uint64_t time_ms = 0;
    std::string name;
};

const char* protocol_name(uint32_t protocol);
uint64_t realtime_ms();
uint64_t realtime_ns();

class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Creates or reuses the file and takes the writer's lock; false with *error set for the
    // user. The file's directory must be the user's own and closed to others, the file a plain
    // file of the user's with mode 0600 and one link (never reached through a symbolic link);
    // another bridge holding the lock is named by its pid.
    bool open(const std::string& path, std::string* error);
    void close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    void publish(const Pose& pose, uint32_t state);
    // Keeps the pose, refreshes the state and the heartbeat.
    void heartbeat(uint32_t state);
    // State STOPPED and no heartbeat: every reader sees "not present" at once.
    void mark_stopped();
    void count_recentre_done();

    // What the game side wrote; false while a game is writing it.
    bool read_game(GameInfo* out) const;
    uint32_t recentre_requests() const;

  private:
    void write_locked();

    std::string path_;
    int fd_ = -1;
    ovx_wine_record local_{}; // the bridge's own part, copied in under the sequence lock
    uint32_t seq_ = 0;
};

// Reads the record at `path` for `ovix wine check`, with the same checks of the file and its
// directory as the bridge's: false with *why when there is none usable.
bool read_record_file(const std::string& path, ovx_wine_record* out, std::string* why);

// Removes the record at `path` when no bridge holds it (the lock is tried, so a bridge starting
// meanwhile is refused instead of writing into a name that is gone), with the same checks as
// read_record_file; then its directory when that is one ovix makes (ovix-<uid>, ovix-<uid>-N)
// and nothing else is left in it. What was done or kept, and why, goes to *log. A missing record
// is nothing to do.
void remove_record_file(const std::string& path, std::vector<std::string>* log);

} // namespace ovx_bridge
