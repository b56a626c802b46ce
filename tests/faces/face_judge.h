// The figures of one case and what they are held to. A published pose is one a tracking server
// would publish (a new pose counter) that does not hold the last trusted one (held 0): it must
// lie within 3 degrees and 15 mm of the truth on every axis, the first one after a hold or a
// loss included (no jump on regaining); no pose is published while the user's face is out of
// the frame; a face in full view is tracked, but for a few frames after it comes back into
// full view.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/faces/face_run.h"
#include "tests/faces/face_stage.h"

namespace ovx_faces {

struct Bounds {
    double degrees = 3.0;
    double mm = 15.0;
    // Frames a face may go untracked after it comes (back) into full view.
    unsigned settle_frames = 5;
    double still_degrees = 0.1; // standard deviation of a still face's angles
};

// Median, 95th percentile and worst of the absolute errors, per axis.
struct Spread {
    std::array<double, 6> median{}, p95{}, worst{};
    unsigned count = 0;
};

struct Figures {
    Spread error;             // published poses against the truth (landmarks: pitch yaw roll deg, x y z mm;
                              // cascade: the face's image position x y in pixels)
    unsigned published = 0;
    unsigned beyond = 0;      // published poses off by more than the bounds
    std::vector<std::string> beyond_examples;
    unsigned held = 0;        // frames whose pose record says it holds
    unsigned in_view = 0;     // frames with the user's face in full view
    unsigned untracked_in_view = 0; // of those, frames without a published pose of the user's face
    unsigned untracked_late = 0;    // of those, past the settling frames after a return to full view
    unsigned longest_untracked = 0; // the longest run of them: how long a return to full view takes
    unsigned regains = 0;     // first published poses after frames without one
    unsigned regains_off = 0; // of those, off by more than the bounds
    double worst_regain_deg = 0, worst_regain_mm = 0;
    unsigned stray = 0;       // poses published while the user's face was out of the frame
    unsigned on_other = 0;    // cascade: frames whose face is the second face
    // Still cases: standard deviation of the published angles (deg) and translations (mm) over
    // the frames marked still, and how far the run's first pose (the reference) lies from their
    // median.
    bool still = false;
    std::array<double, 6> still_std{}, first_off{};
    bool first_in_spread = true;
};

Figures judge_landmarks(const Case& c, const std::vector<View>& views, const std::vector<Record>& records,
                        const Bounds& bounds);
Figures judge_cascade(const Case& c, const std::vector<View>& views, const std::vector<Record>& records,
                      const Bounds& bounds);

// The figures as a block of lines headed by title.
std::string figures_block(const std::string& title, const Figures& f, bool cascade);
// One line of the summary table, and its header.
std::string summary_header();
// The same figures as one comma-separated line for a spreadsheet, and its header.
std::string csv_header();
std::string csv_line(const std::string& face, const std::string& light, const std::string& tracker,
                     const std::string& name, const Figures& f, bool cascade, bool passed);
std::string summary_line(const std::string& face, const std::string& light, const std::string& tracker,
                         const std::string& name, const Figures& f, bool cascade, bool passed);

} // namespace ovx_faces
