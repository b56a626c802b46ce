// Helpers shared by the capture tests: recording state announcements and frames, and running
// the capture on its own thread. What was logged is read with ovx_test::LogCapture.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/capture/cal.h"

namespace capture_test {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5000ms);

// One status announcement with what the test driver had done by then, so tests can check the
// order of announcements and driver calls.
struct Announcement {
    ovx_state_type state;
    unsigned pause_calls;
    unsigned resume_calls;
    unsigned close_calls;
};

// Records announcements through the status callback (registered for its lifetime).
class StateRecorder {
  public:
    using CounterFn = void (*)(Announcement& a);
    explicit StateRecorder(CounterFn fill_counters = nullptr);
    ~StateRecorder();
    std::vector<Announcement> announcements() const;
    std::vector<ovx_state_type> states() const;

  private:
    static void on_status(void* self);
    CounterFn fill_counters_;
    mutable std::mutex mx_;
    std::vector<Announcement> list_;
};

struct FrameRecord {
    unsigned counter;
    unsigned width;
    unsigned height;
    unsigned num_blobs;
    std::array<blob_type, 3> blobs;
    bool face_reported;
    float face_confidence;
};

// The frame callback's side: records frames, and answers fail_result for the frame whose
// counter is fail_at (0: never).
struct FrameLog {
    static void clear(unsigned fail_at = 0, int fail_result = -1);
    static int callback(camera_control_block* ccb, frame_type* f);
    static unsigned count();
    static std::vector<FrameRecord> frames();
};

// ovx_int_cal_run on its own thread; the destructor ends a run that is still going.
class CaptureThread {
  public:
    explicit CaptureThread(cal_device_category_type category = webcam, bool prepare = true);
    ~CaptureThread();
    // Waits for the run to end; false (after forcing it to end) when it did not within timeout.
    bool join(std::chrono::milliseconds timeout = 5000ms);
    bool done() const { return done_.load(); }
    int result() const { return result_; }
    const camera_control_block& ccb() const { return ccb_; }

  private:
    camera_control_block ccb_{};
    std::atomic<bool> done_{false};
    int result_ = -2;
    std::thread thread_;
};

// Directory holding the test driver (libwc.so.0), with a trailing slash.
const char* testdriver_dir();

} // namespace capture_test
