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
    double mx = 0, my = 0, tx = 0, ty = 0;
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        mx -= mean_xy[2 * i];
        my -= mean_xy[2 * i + 1];
        tx += table[i].x;
        ty += table[i].y;
    }
    mx /= kLandmarks;
    my /= kLandmarks;
    tx /= kLandmarks;
    ty /= kLandmarks;
    double dot = 0, norm = 0;
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        const double ux = -mean_xy[2 * i] - mx, uy = -mean_xy[2 * i + 1] - my;
        dot += ux * (table[i].x - tx) + uy * (table[i].y - ty);
        norm += ux * ux + uy * uy;
    }
    const double scale = norm > 0 ? dot / norm : 1.0;
    Face out{};
    for (std::size_t i = 0; i < kLandmarks; ++i)
        out[i] = {tx + scale * (-mean_xy[2 * i] - mx), ty + scale * (-mean_xy[2 * i + 1] - my),
                  table[i].z};
    return out;
}

} // namespace ovx_landmarks
