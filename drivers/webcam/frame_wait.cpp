/*
 * Waits for a capture buffer under one deadline that polling, dequeue retries and error pauses all
 * share. Each round polls the descriptor: a readable device goes on to the dequeue step, whose
 * outcome ends the call, while an error or odd event leads to a pause and another poll. The log
 * limiters live at file scope, so their once-a-second limit spans successive calls.
 */
#include "drivers/webcam/frame_wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <libv4l2.h>

#include "common/utils/utils.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr short kReadable = POLLIN | POLLRDNORM;
// Pause between polls of a device in error, so it cannot make the capture thread spin.
constexpr uint32_t kErrorBackoffUs = 20000;
constexpr uint32_t kRetryBackoffUs = 1000;
constexpr unsigned kImmediateRetries = 8;
constexpr auto kLogInterval = std::chrono::seconds(1);

// Lets a repeating message through at most once per interval and counts what it held back.
class LogLimit {
  public:
    // True when the message may be logged now; *held_back then tells how many were not.
    bool allow(unsigned* held_back) {
        const auto now = clock_type::now();
        // The flag lets the first message through whatever the clock reads; a default last_ is the
        // clock's epoch, which could lie less than a second back.
        if (logged_once_ && now - last_ < kLogInterval) {
            ++held_back_;
            return false;
        }
        logged_once_ = true;
        last_ = now;
        *held_back = held_back_;
        held_back_ = 0;
        return true;
    }

  private:
    bool logged_once_ = false;
    clock_type::time_point last_{};
    unsigned held_back_ = 0;
};

LogLimit pollerr_log;
LogLimit event_log;
LogLimit eagain_log;

void report_held_back(unsigned n) {
    if (n > 0)
        ovx_int_log_message("  (%u more like it since the last one)\n", n);
}

// Rounds down to whole milliseconds and never goes negative, which poll would take as an endless
// wait: 0.9 ms left gives 0.
int ms_left(clock_type::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

enum class Dequeue { done, busy, failed };

// Tries at least once, even past the deadline. EAGAIN alone is retried: attempts 0 to 7 repeat at
// once, and from attempt 8 on each failure is followed by a 1 ms pause.
Dequeue dequeue(int fd, v4l2_buffer* buf, clock_type::time_point deadline) {
    for (unsigned attempt = 0;; ++attempt) {
        // Filled in anew for each attempt, so nothing a failed call wrote is carried into the
        // next.
        std::memset(buf, 0, sizeof *buf);
        buf->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf->memory = V4L2_MEMORY_MMAP;
        if (v4l2_ioctl(fd, VIDIOC_DQBUF, buf) == 0)
            return Dequeue::done;
        if (errno != EAGAIN) {
            ovx_int_log_message("Problem dequeing buffer! (%s)\n", strerror(errno));
            return Dequeue::failed;
        }
        if (clock_type::now() >= deadline)
            return Dequeue::busy;
        if (attempt >= kImmediateRetries)
            ovx_int_usleep(kRetryBackoffUs);
    }
}

} // namespace

FrameWait wait_and_dequeue(int fd, v4l2_buffer* buf) {
    const auto deadline = clock_type::now() + milliseconds(kFrameWaitMs);
    unsigned held_back = 0;
    for (bool first = true;; first = false) {
        const int wait_ms = first ? kFrameWaitMs : ms_left(deadline);
        pollfd pfd{fd, kReadable, 0};
        const int rv = poll(&pfd, 1, wait_ms);
        if (rv == 0) {
            // Only a full wait is a camera time-out; the end of a shorter one is our budget.
            if (first)
                ovx_int_log_message("Poll timed out!\n");
            return FrameWait::none;
        }
        if (rv < 0) {
            // A signal only cuts the wait short; the next round polls for what is left of the
            // deadline, not another 500 ms.
            if (errno == EINTR && ms_left(deadline) > 0)
                continue;
            if (errno == EINTR)
                return FrameWait::none;
            ovx_int_log_message("Poll returned error! (%s)", strerror(errno));
            return FrameWait::failed;
        }
        if (rv > 1) {
            ovx_int_log_message("Poll returned unexpected value %d!\n", rv);
            return FrameWait::failed;
        }
        // An exact match, not a bit test: readable together with POLLERR skips the dequeue and
        // takes the back-off below.
        if (pfd.revents == kReadable) {
            switch (dequeue(fd, buf, deadline)) {
            case Dequeue::done:
                return FrameWait::ready;
            case Dequeue::failed:
                return FrameWait::failed;
            case Dequeue::busy:
                if (eagain_log.allow(&held_back)) {
                    ovx_int_log_message("Device keeps answering EAGAIN to dequeuing!\n");
                    report_held_back(held_back);
                }
                return FrameWait::none;
            }
        }
        if ((pfd.revents & POLLERR) != 0) {
            if (pollerr_log.allow(&held_back)) {
                ovx_int_log_message("Poll returned error (%s)!\n", strerror(errno));
                report_held_back(held_back);
            }
        } else if (pfd.revents != kReadable) {
            if (event_log.allow(&held_back)) {
                ovx_int_log_message("Poll returned unexpected event! (%X)\n",
                                    static_cast<unsigned>(pfd.revents));
                report_held_back(held_back);
            }
        }
        // Stops when the pause would use up the remaining time: with 20 ms left it returns, with
        // 21 ms it sleeps and polls once more.
        if (ms_left(deadline) <= static_cast<int>(kErrorBackoffUs / 1000))
            return FrameWait::none;
        ovx_int_usleep(kErrorBackoffUs);
    }
}
