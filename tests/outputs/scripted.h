// A tracker the test steers (state, counter, recentres) and outputs that write down what the
// loop asked of them, in one log shared with the tracker's calls, so the order is visible.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "outputs/loop/pose_source.h"
#include "outputs/output.h"

namespace ovx_outputs_test {

class CallLog {
  public:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    int count(const std::string& call) const;
    // Position of the first `call`, -1 when absent.
    int index(const std::string& call) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

struct Tracker {
    std::atomic<int> state{1}; // RUNNING
    std::atomic<uint32_t> counter{0};
    std::atomic<uint8_t> recentres{0};
    std::atomic<float> yaw{0.0f};
    std::atomic<bool> init_fails{false};
    std::atomic<int> recentre_calls{0};
    std::atomic<long> polls{0};
    std::string reason = "the scripted tracker's word";

    // A new pose that carries a recentre, seen by the loop in one read.
    void move(uint32_t new_counter, uint8_t new_recentres) {
        std::lock_guard<std::mutex> lock(pose_mutex);
        counter = new_counter;
        recentres = new_recentres;
    }
    std::mutex pose_mutex;
};

ovx_outputs::PoseSource scripted_source(Tracker& t, CallLog& log);

class RecordingOutput : public ovx_outputs::Output {
  public:
    RecordingOutput(std::string name, CallLog& log) : name_(std::move(name)), log_(log) {}
    const char* name() const override { return name_.c_str(); }
    bool open(std::string* why) override;
    void publish(const pose_t& pose) override;
    void state_changed(ovx_outputs::TrackerState state, const std::string& reason) override;
    bool tick() override { return ask_recentre.exchange(false); }
    void recentred(const pose_t&) override { log_.add(name_ + " recentred"); }
    void close() override { log_.add(name_ + " close"); }

    std::atomic<bool> fail_open{false};
    std::atomic<bool> ask_recentre{false};
    std::atomic<float> last_yaw{0.0f};

  private:
    std::string name_;
    CallLog& log_;
};

} // namespace ovx_outputs_test
