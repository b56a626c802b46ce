// When a V4L2 buffer's frame was captured, as the pipeline's filters want it: seconds on
// CLOCK_MONOTONIC. The kernel stamps most cameras' buffers on that clock and says so in the
// flags; a buffer stamped on another clock, or not at all, answers 0, and the pipeline takes
// the frame's arrival instead. So does a stamp more than a second away from now: a driver's
// clock that is not ours.
#pragma once

#include <linux/videodev2.h>

#include <cmath>

inline double v4l2_capture_time(const v4l2_buffer& buf, double now_monotonic_s)
{
    if ((buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
        return 0.0;
    const double t = static_cast<double>(buf.timestamp.tv_sec) + static_cast<double>(buf.timestamp.tv_usec) * 1e-6;
    if (!(t > 0.0) || std::fabs(now_monotonic_s - t) > 1.0)
        return 0.0;
    return t;
}
