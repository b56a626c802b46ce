// Whether a face tracker's pose may move the published pose. A frame the tracker is unsure of
// holds the pose; after a hold, and after a pose that jumps further than a head moves between
// two frames, the pose moves again only once a few consecutive frames agree with each other.
// Tracking thread only: a fixed-size state, nothing allocated per frame.
#pragma once

namespace ovx_tracking_detail {

struct raw_values {
    float pitch = 0.0f; // degrees
    float yaw = 0.0f;
    float roll = 0.0f;
    float tx = 0.0f; // model units (mm with the standard models)
    float ty = 0.0f;
    float tz = 0.0f;
};

// Trackers that have just found a face again (or are fooled by a hand, a shadow or another
// face) give a few wrong poses that jump about from frame to frame; a head really there gives
// poses that follow on smoothly. Three frames in a row is the shortest run in which two
// disagreements could show, and costs 100 ms at a webcam's 30 frames a second.
inline constexpr unsigned k_confirm_frames = 3;
// How far a pose of such a run may lie from where the run's last two poses say the head goes
// (on at the same speed) and still agree. A head is still or moves smoothly: from one frame to
// the next at 30 Hz its speed changes by a few degrees and millimetres even when it starts or
// stops briskly, also while it slides back into view at a metre a second; a tracker's misfits
// after a return differ from frame to frame by tens of degrees. The first two poses of a run
// need only lie within a head's reach of each other (the spike bounds below).
inline constexpr float k_agree_degrees = 6.0f;
inline constexpr float k_agree_mm = 20.0f;
// Between two trusted frames a head does not turn more than this or move further (750 degrees
// and 2.4 m a second at 30 Hz, beyond the quickest glance): a larger step is a wrong pose
// unless the frames after it confirm it. A camera at 15 Hz sees the quickest glances come near
// this; they are then confirmed two frames later rather than lost.
inline constexpr float k_spike_degrees = 25.0f;
inline constexpr float k_spike_mm = 80.0f;

class pose_gate {
  public:
    enum class verdict { publish, hold };

    // Back to the start: nothing trusted yet, so the first poses must agree before one counts.
    void reset() { *this = pose_gate{}; }
    // The tracker is unsure of the frame, or it gave no pose: the pose holds, and the next
    // trusted frames must confirm each other before it moves.
    void distrust()
    {
        regaining_ = true;
        run_length_ = 0;
    }
    // A pose from a frame the tracker trusts. publish: it is the pose now (and the last
    // trusted one); hold: the pose stays where it is.
    verdict offer(const raw_values& candidate);
    // A pose published without asking (a device that reports nothing of a face, a recentred
    // pose): the pose follows the head again from it.
    void accept(const raw_values& published)
    {
        last_trusted_ = published;
        regaining_ = false;
        run_length_ = 0;
    }
    // True while the published pose holds instead of following the head.
    bool holding() const { return regaining_ || run_length_ > 0; }

  private:
    raw_values last_trusted_{};
    bool regaining_ = true; // no trusted pose since the start or the last hold
    raw_values run_last_{}; // the latest pose of the run that waits for confirmation
    raw_values run_before_{}; // the pose before it, in a run of two or more
    unsigned run_length_ = 0;
};

} // namespace ovx_tracking_detail
