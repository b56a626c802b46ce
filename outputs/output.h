// What every output of ovix is: something that takes the post-processed pose of one tracker and
// hands it on (a UDP peer, the Wine bridge record, a virtual joystick, ...). One loop
// (outputs/loop/) follows the tracker and drives any number of them on its thread; an output
// never talks to libovix itself, so a new one is a small file.
#pragma once

#include <string>

#include "ovix/pose.h"

namespace ovx_outputs {

// The tracker's state as the loop tells it to outputs: the values of libovix's ovx_state_type.
enum class TrackerState { initializing = 0, running = 1, paused = 2, stopped = 3, error = 4 };

class Output {
  public:
    virtual ~Output() = default;

    // A short name for messages and for stopping it alone ("udp", "wine", "joystick").
    virtual const char* name() const = 0;

    // Opens what the output writes to, before tracking starts. False with *why set to a
    // message for the user (what went wrong and what to do), when it cannot run.
    virtual bool open(std::string* why) = 0;

    // Every new pose (its counter differs from the last one published), on the loop's thread,
    // as soon as the loop sees it. Must not block: games wait on what it writes.
    virtual void publish(const pose_t& pose) = 0;

    // The tracker's state changed; `reason` is the tracker's word for the user when it failed
    // or gives no frames, else empty. Called once with the first state after open().
    virtual void state_changed(TrackerState state, const std::string& reason) = 0;

    // Called by the loop every time it wakes (at least every `idle_ms` of the loop) between
    // poses: outputs that keep a heartbeat or read requests back from their peer do it here.
    // Answers true to ask the loop to recentre the tracker.
    virtual bool tick() { return false; }

    // The tracker carried out a recentre (whoever asked: an output, `ovix recenter`, the loop at
    // the start), seen in the pose's count even when no new pose comes with it. Outputs whose
    // peers count recentres (the games' NP_PARAM_CENTERED) tell them here. `latest` is the pose
    // as the tracker holds it now, its count included (a pose already published, or the one
    // from before the centre while none is).
    virtual void recentred(const pose_t& latest) { (void)latest; }

    // The last call: releases what open() took. Called also when open() failed.
    virtual void close() = 0;
};

} // namespace ovx_outputs
