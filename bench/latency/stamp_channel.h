// The channel between the latency probe inside the tracking server and the benchmark: the
// probe numbers each frame it hands to the run loop (the number travels as the blobs' score
// and comes back in the pose's points_s) and writes the monotonic time of the hand-off into a
// shared file under that number.
#pragma once

#include <atomic>
#include <cstdint>

namespace ovx_bench {

constexpr unsigned stamp_slots = 1u << 16;

struct StampChannel {
    std::atomic<uint64_t> frames;      // frames handed over so far
    uint64_t handed_ns[stamp_slots];   // CLOCK_MONOTONIC of frame n at [n % stamp_slots]
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the channel is shared between processes");

constexpr const char* stamp_file_env = "OVIX_LATENCY_STAMPS";
constexpr const char* interval_env = "OVIX_LATENCY_INTERVAL_US";

} // namespace ovx_bench
