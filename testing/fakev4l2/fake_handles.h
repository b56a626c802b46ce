// Readiness of a descriptor's buffers, shared by the control side and the v4l2 calls. The
// caller holds the world's lock.
#pragma once

#include "testing/fakev4l2/fake_state.h"

namespace fakev4l2 {

// Brings the descriptor in line with the camera's delivery mode: swaps the POLLERR end in or
// out, makes waiting buffers ready or takes ready ones back.
void apply_delivery(const Camera& cam, Handle& h);

} // namespace fakev4l2
