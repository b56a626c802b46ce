// Waiting for the camera's next frame without ever holding up the run loop for long.
#pragma once

#include <linux/videodev2.h>

enum class FrameWait {
    ready,  // a buffer was dequeued into buf
    none,   // nothing within one frame wait: the caller returns without a frame
    failed  // poll or dequeuing failed; logged
};

// Longest time one call waits, so a camera that delivers nothing, or keeps reporting POLLERR,
// still lets the run loop act on a pause or shutdown about twice a second.
constexpr int kFrameWaitMs = 500;

// Polls fd for a frame and dequeues it (memory-mapped capture). Time-outs are logged as they
// happen (one line per wait); repeated POLLERR, unexpected events and EAGAIN at most once a
// second each, with the count of lines left out.
FrameWait wait_and_dequeue(int fd, v4l2_buffer* buf);
