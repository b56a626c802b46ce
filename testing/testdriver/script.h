// The test driver's playback script and its text form (README.md).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture/cal.h"

namespace ovx_testdrv {

struct Step {
    enum class Kind { frame, no_frame, error };
    Kind kind = Kind::no_frame;
    unsigned width = 0;
    unsigned height = 0;
    unsigned num_blobs = 0;
    std::array<blob_type, 3> blobs{};
    bool face_reported = false; // the frame carries a face tracker's report
    float face_confidence = 1.0f;
};

struct Script {
    std::vector<Step> steps;
    bool init_fails = false;
    std::uint32_t interval_us = 0;
    bool repeat = false;
};

// Bounds that keep a hostile or broken file from exhausting memory.
inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr std::size_t kMaxSteps = 100000;
inline constexpr std::uint32_t kMaxIntervalUs = 10'000'000;
inline constexpr unsigned kMaxImageSide = 65535;

// Applies one line to the script. False with a reason when the line is malformed; the script
// is then unchanged.
bool parse_line(std::string_view line, Script& script, std::string& error);

// Reads a whole file into script (replacing it). Malformed lines are logged with their line
// number and skipped; answers their number, or -1 when the file cannot be opened.
int parse_file(const char* path, Script& script);

} // namespace ovx_testdrv
