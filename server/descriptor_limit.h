// How many files the server may open. It inherits the application's limit (RLIMIT_NOFILE),
// which a game may have set low for itself; the server needs a few of its own for the
// configuration, the driver library, the camera and its control fifo.
#pragma once

#include <string>

namespace ovx_server {

// The fewest descriptors the server agrees to run with. A run with the scripted test camera
// needs 9 (measured); a real device's library keeps more of its own (libusb its event and timer
// descriptors, a webcam its device), so 16 leaves that room.
constexpr unsigned long descriptors_needed = 16;

// Raises this process's soft limit as far as its hard limit allows (at most 4096: the server
// never keeps more), so a limit the application lowered only for itself does not hold the
// server back.
void raise_descriptor_limit();

// What to tell the user when the limit stays below descriptors_needed; empty when it does not.
std::string descriptor_shortage();

} // namespace ovx_server
