// Words for the camera's mounting (Global "Camera-orientation"): the sum of the tracking
// code's flags 1 (mirror x), 2 (mirror y), 4 (swap x and y) and 8 (behind the user), as a
// user would describe the picture the camera gives.
#pragma once

#include <QString>

namespace ovix_gui {

constexpr int orientation_count = 16;

// "Normal", "Upside down", "Mirrored", "Turned a quarter left, from behind", ...
QString orientation_words(int value);

} // namespace ovix_gui
