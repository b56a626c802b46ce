// What the server can tell the user about the configured device before and while it tracks:
// configuration faults found before tracking starts, so they are reported at once and not after
// the start limit, and the words for a device that does not come up or delivers no frames.
#pragma once

#include <string>

#include "core/capture/cal.h"

namespace ovx_server {

struct DeviceChoice {
    bool usable = false;
    std::string problem; // when not usable: the reason, for the user
    cal_device_category_type category = tir;
    std::string id;      // Capture-device-id
};

// Reads the preferences and checks what the tracking thread will need: a device section, a
// known Capture-device, its driver library on disk.
DeviceChoice check_configured_device();

// The reason for a device that did not come up (state ERROR, or the start limit passed).
std::string start_failure_text(const DeviceChoice& device);

// The notice for a device that runs but has delivered no frame for a while.
std::string no_frames_text(const DeviceChoice& device);

} // namespace ovx_server
