// The centre that moves itself, slowly, to where the head rests: for a tracker whose zero
// creeps over a session (a cap that slips, a face tracker that settles), so that the view does
// not end up looking beside the screen. Off unless a profile sets a rate.
//
// The rule, on the recentred pose's rotation (the position keeps its centre):
// - Only a trusted pose moves it (a face tracker's frame at OVX_MIN_FACE_CONFIDENCE or more
//   that the hold rule publishes); a held or missing pose restarts the stillness below.
// - Only while the head is still: it has stayed within k_still_degrees (each of pitch, yaw and
//   roll) of where it was k_still_seconds ago or more, that is, an average angular speed under
//   2 degrees a second over half a second. A moving head never moves the centre.
// - Only near the centre: a head turned more than k_near_degrees away from it (as the output
//   shows it) looks aside on purpose and keeps its view however long it holds there.
// - At most the rate, in degrees per second of the frames' own timestamps, straight towards
//   the resting pose (about the axis between them), never past it. A gap between frames of
//   more than k_max_step_seconds moves nothing.
// A recentre makes the reference the centre again. Tracking thread only; fixed size, nothing
// allocated per frame.
#pragma once

#include <cstdint>

#include "core/pose/vec3.h"
#include "core/tracking/pose_gate.h"

namespace ovx_tracking_detail {

inline constexpr double k_still_degrees = 1.0;
inline constexpr double k_still_seconds = 0.5;
inline constexpr double k_near_degrees = 5.0;
inline constexpr double k_max_step_seconds = 0.25;

class auto_centre {
  public:
    // Degrees per second; 0 (or less, or not a number) switches it off and forgets the centre.
    void set_rate(float degrees_per_second);
    float rate() const { return rate_; }
    // The reference is the centre again.
    void reset();
    // A trusted pose taken at time_us (microseconds, any monotonic origin): its angles become
    // those against the moved centre.
    void apply(raw_values& pose, uint64_t time_us);
    // A frame that gave no trusted pose: stillness starts afresh.
    void interrupt() { anchored_ = false; }

  private:
    float rate_ = 0.0f;
    ovx::pose::mat3 centre_{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}}; // O: the centre's turn from the reference
    bool moved_ = false; // centre_ is not the identity
    bool anchored_ = false;
    raw_values anchor_{}; // where the still run started, before the centre is taken off
    uint64_t anchor_us_ = 0;
    uint64_t last_us_ = 0;
};

} // namespace ovx_tracking_detail
