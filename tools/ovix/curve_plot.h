// Plots of the six response curves of a profile, as tracking applies them.
#pragma once

#include <string>

#include "core/axes/axis.h"

namespace ovix_cli {

constexpr int plot_width = 1200;
constexpr int plot_height = 800;

// Writes a PNG or an SVG (chosen by the file's extension) of the six curves of axes, with
// axes, ticks, labels, a legend of the curve and the dashed output limits, and whether the
// translations follow the head's axes (Global Align-translations). False with *error set when
// the file cannot be written or its extension is neither .png nor .svg.
bool plot_curves(ovx_axes_t axes, const std::string& profile, bool align_translations,
                 const std::string& path, std::string* error);

} // namespace ovix_cli
