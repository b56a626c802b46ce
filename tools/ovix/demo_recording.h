// The demo's recording and the truth it carries: the pose each of its frames shows.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ovix_cli {

struct DemoRecording {
    // pitch, yaw, roll (degrees), tx, ty, tz (mm) of frame n, relative to frame 0.
    std::vector<std::array<double, 6>> truth;
    double frame_interval_s = 0.0;
};

// Reads the "# truth" lines and the frame interval; false with *error set when the file
// cannot be read or carries no truth.
bool read_demo_recording(const std::string& path, DemoRecording* rec, std::string* error);

// Worst differences between tracked raw poses and the truth of their frames.
struct DemoScore {
    unsigned compared = 0;
    double worst_angle = 0.0;       // degrees
    double worst_translation = 0.0; // mm
    void add(const std::array<double, 6>& tracked, const std::array<double, 6>& truth);
};

} // namespace ovix_cli
