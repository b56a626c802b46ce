// The generic face the landmark tracker measures the head against: dlib's 68 landmark points
// on an average adult face, in millimetres, in the head frame of the virtual cap (x towards the
// face's right, which the camera sees on the left of the image; y up; z away from the camera
// when the face looks into it).
#pragma once

#include <array>
#include <cstddef>

namespace ovx_landmarks {

constexpr std::size_t kLandmarks = 68;

struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

using Face = std::array<Point3, kLandmarks>;

// The hand-made table: average proportions, depth from the eye corners' plane.
const Face& generic_face();
// The face the pose is solved against: the layout of the landmark model's own mean shape (the
// average of the faces it learnt from, box-normalised, x right and y down, interleaved), moved
// and scaled onto the table's, with the table's depths. The predictor places its points where
// faces have them on average, not where a table says; a layout of its own fits them closer.
Face face_from_mean_shape(const float* mean_xy);

// The landmarks the pose is solved from: eyebrows, nose and eyes. They keep their places on the
// skull while the user talks or smiles, and none of them is a silhouette point that slides
// along the cheek as the head turns (the jaw line is).
constexpr std::size_t kRigidFirst = 17;
constexpr std::size_t kRigidCount = 31; // 17 .. 47

// Landmark groups, as indices of the 68 points.
constexpr std::size_t kJawFirst = 0, kJawLast = 16;
constexpr std::size_t kBrowFirst = 17, kBrowLast = 26;
constexpr std::size_t kRightEyeOuter = 36, kLeftEyeOuter = 45;

} // namespace ovx_landmarks
