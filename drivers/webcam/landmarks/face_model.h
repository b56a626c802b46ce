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

// The least-squares similarity (scale, turn, shift) taking n points onto n others:
// to ~ [a -b; b a] (from - from_centre) + to_centre. from(i) and to(i) give pair i's points,
// each with x and y.
struct Similarity2 {
    double a = 1.0;
    double b = 0.0;
    double from_x = 0.0, from_y = 0.0; // the centres of both
    double to_x = 0.0, to_y = 0.0;
};

template <class From, class To>
Similarity2 fit_similarity(std::size_t n, From from, To to) {
    double fx = 0, fy = 0, gx = 0, gy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        fx += from(i).x;
        fy += from(i).y;
        gx += to(i).x;
        gy += to(i).y;
    }
    Similarity2 m;
    if (n == 0)
        return m;
    fx /= static_cast<double>(n);
    fy /= static_cast<double>(n);
    gx /= static_cast<double>(n);
    gy /= static_cast<double>(n);
    double dot = 0, cross = 0, norm = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ux = from(i).x - fx, uy = from(i).y - fy;
        const double vx = to(i).x - gx, vy = to(i).y - gy;
        dot += ux * vx + uy * vy;
        cross += ux * vy - uy * vx;
        norm += ux * ux + uy * uy;
    }
    if (norm > 0) {
        m.a = dot / norm;
        m.b = cross / norm;
    }
    m.from_x = fx;
    m.from_y = fy;
    m.to_x = gx;
    m.to_y = gy;
    return m;
}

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
