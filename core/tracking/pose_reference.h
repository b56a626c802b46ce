// The reference of poses a device measured itself (pose_report_type): the pose the user last
// recentred at. Composed the way the three-point pose is taken against its reference (rotation
// R R_ref^T in camera axes, translation t - t_ref), so a recentre means the same for every
// device. Tracking thread only.
#pragma once

#include "core/capture/cal.h"
#include "core/pose/vec3.h"
#include "core/tracking/pose_gate.h"

namespace ovx_tracking_detail {

class pose_reference {
  public:
    // Forgets the reference: poses pass as they come, exactly as they were sent.
    void reset() { taken_ = false; }
    // The reported pose against the reference; centering makes it the reference first. False
    // when a value is not finite (nothing changes then).
    bool relative(const pose_report_type& p, bool centering, raw_values& out);

  private:
    bool taken_ = false;
    ovx::pose::mat3 rotation_t_{}; // the reference's rotation, transposed
    ovx::pose::vec3 translation_{};
};

} // namespace ovx_tracking_detail
