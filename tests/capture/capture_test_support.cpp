/*
 * Runs the capture on its own thread and stores what it reports, so a test thread can check it.
 * Frames go into file-level storage shared by the whole process, which is why a test clears it
 * before a run; state announcements go into the recorder object that registered itself. Both are
 * written and copied out under a mutex. A static object prepares the environment before main, and
 * waiting is done by polling with a deadline.
 */
#include "tests/capture/capture_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include "testing/support/deadline.h"
#include "testing/support/log_capture.h"

namespace capture_test {
namespace {

// Set before main so the log of this process goes to a private directory from its first
// message, and drivers are found in the test driver's directory.
struct ProcessEnvironment {
    ovx_test::PrivateLogDir log_dir{"capture"};
    ProcessEnvironment() {
        setenv("OVIX_LIB_DIR", OVIX_TESTDRIVER_DIR, 1);
        unsetenv("OVIX_TESTDRV_SCRIPT");
    }
};
ProcessEnvironment process_environment;

std::mutex frame_mx;
std::vector<FrameRecord> frame_list;
std::atomic<unsigned> frame_count{0};
unsigned frame_fail_at = 0;
int frame_fail_result = -1;

} // namespace

const char* testdriver_dir() { return OVIX_TESTDRIVER_DIR; }

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    // Written for a plain build; the sanitizers stretch every deadline by one factor.
    auto deadline = std::chrono::steady_clock::now() + ovx_test::deadline(timeout);
    while (!pred()) {
        // One last look after the deadline: the condition may have come true while this thread was
        // asleep or not scheduled.
        if (std::chrono::steady_clock::now() > deadline)
            return pred();
        std::this_thread::sleep_for(200us);
    }
    return true;
}

StateRecorder::StateRecorder(CounterFn fill_counters) : fill_counters_(fill_counters) {
    ovx_int_set_status_change_cbk(&StateRecorder::on_status, this);
}

StateRecorder::~StateRecorder() { ovx_int_set_status_change_cbk(nullptr, nullptr); }

std::vector<Announcement> StateRecorder::announcements() const {
    std::lock_guard<std::mutex> lock(mx_);
    return list_;
}

std::vector<ovx_state_type> StateRecorder::states() const {
    std::vector<ovx_state_type> out;
    for (const Announcement& a : announcements())
        out.push_back(a.state);
    return out;
}

// The callback gets no state argument, so the state is read back here, and the counters are
// sampled before the lock is taken.
void StateRecorder::on_status(void* self) {
    auto* recorder = static_cast<StateRecorder*>(self);
    Announcement a{ovx_int_cal_get_state(), 0, 0, 0};
    if (recorder->fill_counters_ != nullptr)
        recorder->fill_counters_(a);
    std::lock_guard<std::mutex> lock(recorder->mx_);
    recorder->list_.push_back(a);
}

void FrameLog::clear(unsigned fail_at, int fail_result) {
    std::lock_guard<std::mutex> lock(frame_mx);
    frame_list.clear();
    frame_count = 0;
    frame_fail_at = fail_at;
    frame_fail_result = fail_result;
}

int FrameLog::callback(camera_control_block*, frame_type* f) {
    std::lock_guard<std::mutex> lock(frame_mx);
    ++frame_count;
    // Counting goes on past the 256 stored frames, so count() can be larger than frames().size()
    // in a long run.
    if (frame_list.size() < 256) {
        FrameRecord r{f->counter, f->width, f->height, f->bloblist.num_blobs, {}, f->face.reported != 0,
                      f->face.confidence};
        for (unsigned i = 0; i < f->bloblist.num_blobs && i < 3; ++i)
            r.blobs[i] = f->bloblist.blobs[i];
        frame_list.push_back(r);
    }
    return f->counter == frame_fail_at ? frame_fail_result : 0;
}

unsigned FrameLog::count() { return frame_count.load(); }

std::vector<FrameRecord> FrameLog::frames() {
    std::lock_guard<std::mutex> lock(frame_mx);
    return frame_list;
}

CaptureThread::CaptureThread(cal_device_category_type category, bool prepare) {
    ccb_.device.category = category;
    // Marking comes before the thread exists, so a shutdown sent right after construction belongs
    // to this run and is not dropped as stale.
    if (prepare)
        ovx_int_cal_prepare_run();
    thread_ = std::thread([this] {
        result_ = ovx_int_cal_run(&ccb_, &FrameLog::callback);
        // Set after result_, so whoever sees done() true also reads the final result.
        done_ = true;
    });
}

CaptureThread::~CaptureThread() {
    if (thread_.joinable())
        join();
}

bool CaptureThread::join(std::chrono::milliseconds timeout) {
    bool in_time = wait_until([this] { return done(); }, timeout);
    if (!in_time) {
        // Keep asking: a hung run must not hang the whole test program.
        if (!wait_until([this] { ovx_int_cal_shutdown(); return done(); }, 5000ms)) {
            ADD_FAILURE() << "the capture run does not end even after repeated shutdowns";
            // Joining would block forever, and destroying a thread that is still joinable
            // terminates the program anyway.
            std::abort();
        }
    }
    thread_.join();
    return in_time;
}

} // namespace capture_test
