// One case through the whole pipeline as a user runs it: the configuration written by
// `ovix config init` and `ovix config set`, the camera double delivering the rendered frames,
// the driver library, the tracking pipeline, and the profile's post-processing a tracking
// server applies before it publishes a pose.
#pragma once

#include <string>
#include <vector>

#include "core/capture/cal.h"
#include "ovix/pose.h"
#include "tests/faces/face_stage.h"

namespace ovx_faces {

// What the pipeline made of one frame.
struct Record {
    unsigned counter = 0;
    bool fresh = false; // a new pose was computed: a server publishes it
    pose_t pose{};      // the published pose after the profile (fresh) or the last one
    unsigned blobs = 0;
    blob_type blob{}; // the first blob (the cascade's face), blob convention
    float confidence = -1; // the tracker's confidence in the frame; -1: it reported none
};

// Writes the user's configuration into the current HOME with the build's `ovix` program:
// `ovix config init --device webcam-face --model MODEL --id "UVC Camera"`, then a Default profile
// that passes the raw pose through (sensitivity 1, wide limits, no smoothing). "" on success,
// else what went wrong.
std::string configure_with_ovix(const std::string& model);

// Plays the case's frames of stage through the pipeline configured in HOME; one record per
// frame, and what the run logged. False with the reason in *failure when the run did not
// deliver them all.
bool play(const Stage& stage, const Case& c, const std::string& snapshot_prefix,
          std::vector<Record>* records, std::string* log, std::string* failure);

} // namespace ovx_faces
