// The Wine bridge's publisher as an output: every new pose into the bridge record that ovix's
// DLLs inside Wine read (outputs/wine/record/), a heartbeat in between so they can tell a live
// bridge from a dead one, and back from the games their names and recentre requests.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "outputs/output.h"
#include "outputs/wine/record/record_file.h"

namespace ovx_outputs {

class WineOutput : public Output {
  public:
    struct Options {
        std::string record_path; // empty: ovx_bridge::default_record_path()
        unsigned heartbeat_ms = 50;
        // Called when the record is open and this is its only writer (`ovix wine run` starts
        // the game only then); again after each later open (a bridge that takes a shared
        // tracker over opens its record anew).
        std::function<void()> record_ready;
    };
    WineOutput(Options options, std::function<void(const std::string&)> report)
        : options_(std::move(options)), report_(std::move(report)) {}
    ~WineOutput() override { close(); }

    const char* name() const override { return "wine"; }
    bool open(std::string* why) override;
    void publish(const pose_t& pose) override;
    void state_changed(TrackerState state, const std::string& reason) override;
    bool tick() override;
    void recentred(const pose_t& latest) override;
    void close() override;

    const std::string& path() const { return record_.path(); }

  private:
    using Clock = std::chrono::steady_clock;
    void heartbeat();

    Options options_;
    std::function<void(const std::string&)> report_;
    ovx_bridge::RecordFile record_;
    TrackerState state_ = TrackerState::error; // no tracker until the loop says otherwise
    bool published_ = false; // before the first pose, games must not take the empty record for one
    Clock::time_point next_heartbeat_{};
    uint32_t handled_requests_ = 0;
    ovx_bridge::GameInfo last_game_; // a game from an earlier run is not news
};

} // namespace ovx_outputs
