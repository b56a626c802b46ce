// Horizontal field of view of each TrackIR and SmartNav model, across the blob coordinate space
// the driver reports (info.width). The figures are the manufacturer's published ones; the
// device's Field-of-view setting overrides them.
#pragma once

#include "drivers/tir/usb/usb_ifc_types.h"

namespace ovx::tir {

inline float model_field_of_view(dev_found model) {
    switch (model) {
    case TIR2:
    case TIR3:
        return 33.0f;
    case TIR4:
        return 46.0f;
    case TIR5:
    case TIR5V2:
        return 51.7f;
    // No figure is published for the SmartNav models. An assumption: the SmartNav 3 has the
    // TrackIR 3's optics and the SmartNav 4 the TrackIR 4's, as their sensors match.
    case SMARTNAV3:
        return 33.0f;
    case SMARTNAV4:
        return 46.0f;
    default:
        return 0.0f; // unknown: the blobs are taken as they come
    }
}

} // namespace ovx::tir
