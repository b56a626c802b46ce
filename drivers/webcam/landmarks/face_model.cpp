#include "drivers/webcam/landmarks/face_model.h"

namespace ovx_landmarks {
namespace {

// Written as a viewer facing the face sees it (x to the viewer's right, y up, z towards the
// viewer) from published average proportions: eyes 90 mm apart at their outer corners, the
// nose tip 20 mm in front of the eye corners, the chin 105 mm below the eyes. Turned into the
// head frame by flipping x and z.
constexpr double kViewerFace[kLandmarks][3] = {
    // jaw line, from the face's right ear to its left
    {-72, 30, -60}, {-71, 12, -58}, {-69, -6, -55}, {-65, -23, -50}, {-58, -40, -42},
    {-48, -54, -32}, {-35, -64, -20}, {-19, -71, -10}, {0, -74, -6}, {19, -71, -10},
    {35, -64, -20}, {48, -54, -32}, {58, -40, -42}, {65, -23, -50}, {69, -6, -55},
    {71, 12, -58}, {72, 30, -60},
    // eyebrows
    {-55, 48, -15}, {-45, 55, -5}, {-33, 58, 0}, {-21, 57, 3}, {-10, 52, 5},
    {10, 52, 5}, {21, 57, 3}, {33, 58, 0}, {45, 55, -5}, {55, 48, -15},
    // nose bridge and tip
    {0, 40, 2}, {0, 27, 8}, {0, 14, 14}, {0, 0, 20},
    // nostrils
    {-13, -8, 5}, {-7, -10, 9}, {0, -12, 11}, {7, -10, 9}, {13, -8, 5},
    // eyes, each from its outer corner over the upper lid
    {-45, 33, -10}, {-37, 38, -5}, {-27, 38, -4}, {-18, 32, -5}, {-27, 29, -4}, {-37, 29, -5},
    {18, 32, -5}, {27, 38, -4}, {37, 38, -5}, {45, 33, -10}, {37, 29, -5}, {27, 29, -4},
    // outer lips
    {-25, -32, -5}, {-16, -27, 2}, {-7, -24, 6}, {0, -25, 7}, {7, -24, 6}, {16, -27, 2},
    {25, -32, -5}, {16, -39, 1}, {7, -42, 4}, {0, -43, 5}, {-7, -42, 4}, {-16, -39, 1},
    // inner lips
    {-20, -32, -2}, {-7, -30, 4}, {0, -30, 5}, {7, -30, 4}, {20, -32, -2}, {7, -34, 4},
    {0, -34, 5}, {-7, -34, 4},
};

std::array<Point3, kLandmarks> head_frame() {
    std::array<Point3, kLandmarks> out{};
    for (std::size_t i = 0; i < kLandmarks; ++i)
        out[i] = {-kViewerFace[i][0], kViewerFace[i][1], -kViewerFace[i][2]};
    return out;
}

} // namespace

const Face& generic_face() {
    static const Face face = head_frame();
    return face;
}

Face face_from_mean_shape(const float* mean_xy) {
    const Face& table = generic_face();
    // Scale and shift (no turn: both are upright) taking the mean shape, seen in the head
    // frame's senses (x and y flipped), onto the table's layout in the least-squares sense.
    const Similarity2 m = fit_similarity(
        kLandmarks, [&](std::size_t i) { return Point3{-mean_xy[2 * i], -mean_xy[2 * i + 1], 0.0}; },
        [&](std::size_t i) { return table[i]; });
    const double scale = m.a;
    Face out{};
    for (std::size_t i = 0; i < kLandmarks; ++i)
        out[i] = {m.to_x + scale * (-mean_xy[2 * i] - m.from_x),
                  m.to_y + scale * (-mean_xy[2 * i + 1] - m.from_y), table[i].z};
    return out;
}

} // namespace ovx_landmarks
