// What the code under test did, in order: packets sent to the camera, pauses, log messages.
//
// The test programs define ovx_int_log_message, ovx_int_valog_message and ovx_int_usleep
// themselves (transcript.cpp) and export them, so the core library's versions are preempted for
// the driver modules linked into the test and for the transport loaded at run time. Pauses are
// recorded, not slept, which keeps the camera sequences fast and lets tests check their lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovx_test {

struct TranscriptEvent {
    enum class Kind { packet, wait, log };
    Kind kind;
    unsigned char endpoint = 0;  // packets
    std::string text;            // packets: "14 01"; waits: "wait 70" (ms); logs: the message
};

void clear_transcript();
const std::vector<TranscriptEvent>& transcript();
void record_packet(unsigned char endpoint, const unsigned char* data, std::size_t size);

// Packets and waits in order, as "14 01" and "wait 2".
std::vector<std::string> commands_and_waits();
// Packets only.
std::vector<std::string> commands();
// Log messages, each with its final newline.
std::vector<std::string> log_lines();
bool logged(const std::string& message);
// Index of the first log message equal to message at or after from, or -1.
long find_log(const std::string& message, std::size_t from = 0);

std::string hex_bytes(const unsigned char* data, std::size_t size);

} // namespace ovx_test
