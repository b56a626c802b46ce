// The Linux side of the bridge record (wine_record.h): a small file in /dev/shm, or /tmp where
// that is missing, that the bridge maps and keeps up to date while the DLLs inside Wine read it.
// The file stays when the bridge ends (marked stopped), so a game that holds it open sees the
// bridge come back, and `ovix wine check` can still name the last game.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/wine_record.h"

namespace ovx_bridge {

// /dev/shm/ovix-wine-<uid>, or /tmp/ovix-wine-<uid> when /dev/shm is not a directory.
std::string default_record_path();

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

    // Creates or reuses the file (never through a symbolic link, never one of another user),
    // sized and mapped; false with *error set for the user.
    bool open(const std::string& path, std::string* error);
    void close();
    bool is_open() const { return view_ != nullptr; }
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
    ovx_wine_record* view_ = nullptr;
    ovx_wine_record local_{}; // the bridge's own part, copied in under the sequence lock
    uint32_t seq_ = 0;
};

// Reads the record at `path` for `ovix wine check`: false with *why when there is none usable.
bool read_record_file(const std::string& path, ovx_wine_record* out, std::string* why);

} // namespace ovx_bridge
