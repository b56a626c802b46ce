/*
 * Collects the known poses from a recording's text and measures how far tracked poses stray from
 * them. read_demo_recording picks out two kinds of line, the frame interval and the truth
 * comments, and passes over the rest. DemoScore::add then folds one tracked pose and its truth
 * into the running worst errors.
 */
#include "tools/ovix/demo_recording.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace ovix_cli {

bool read_demo_recording(const std::string& path, DemoRecording* rec, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the recording " + path;
        return false;
    }
    std::string line;
    rec->truth.clear();
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first;
        if (first == "interval") {
            double us = 0.0;
            // The file gives microseconds, so 8000 becomes 0.008 s; an unreadable number leaves
            // the earlier interval in place.
            if (words >> us)
                rec->frame_interval_s = us / 1e6;
        } else if (first == "#" && (words >> second) && second == "truth") {
            size_t n = 0;
            std::array<double, 6> t{};
            // n must equal the number of poses already stored, so truth lines count 0, 1, 2
            // without gap or repeat and truth[n] belongs to frame n.
            if (!(words >> n >> t[0] >> t[1] >> t[2] >> t[3] >> t[4] >> t[5]) || n != rec->truth.size()) {
                *error = "the recording " + path + " has a broken truth line: " + line;
                return false;
            }
            rec->truth.push_back(t);
        }
    }
    if (rec->truth.empty()) {
        *error = "the recording " + path + " carries no truth";
        return false;
    }
    return true;
}

void DemoScore::add(const std::array<double, 6>& tracked, const std::array<double, 6>& truth) {
    ++compared;
    for (double v : tracked)
        if (!std::isfinite(v)) {
            // std::max would pass over a NaN, because comparing with it is false. Infinity records
            // the failure instead, and no later finite difference can replace it.
            worst_angle = worst_translation = INFINITY;
            return;
        }
    for (int i = 0; i < 3; ++i)
        worst_angle = std::max(worst_angle, std::fabs(tracked[i] - truth[i]));
    for (int i = 3; i < 6; ++i)
        worst_translation = std::max(worst_translation, std::fabs(tracked[i] - truth[i]));
}

} // namespace ovix_cli
