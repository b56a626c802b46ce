// The Wiimote's infrared camera as the pose code needs it: about 33 degrees horizontally (23
// vertically), its points reported on a 1024 x 768 grid whatever the preview's size. The device's
// Field-of-view setting overrides the figure.
#pragma once

#include "core/capture/cal.h"

namespace ovx_wii {

inline constexpr float field_of_view = 33.0f;
inline constexpr unsigned grid_width = 1024;

inline void report_optics(camera_control_block* ccb) {
    ccb->field_of_view = field_of_view;
    ccb->blob_space_width = grid_width;
}

} // namespace ovx_wii
