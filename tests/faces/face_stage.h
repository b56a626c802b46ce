// What the camera sees in each frame of a case: the user's face (a photograph's mesh) at its
// pose, a second face beside it, a hand over it, the camera's noise; and where each face is.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "testing/face_render/face_render.h"
#include "tests/faces/face_cases.h"

namespace ovx_faces {

// Where the faces of a frame are, in pixels from the frame's top left.
struct View {
    std::vector<cv::Point2f> user;  // the user's 68 landmarks; empty when the user is away
    std::vector<cv::Point2f> other; // the second face's; empty when there is none
    bool user_in_full_view = false; // every landmark in the frame, nothing over the face
    bool user_in_frame = false;     // some of the face is in the frame
};

// The lamp of the "side" light: above and to one side of the camera, besides the photograph's
// own light; ambient is the share of the light that does not come from it.
constexpr ovx_scene::point3 kLamp{1.0, 0.3, -0.7};
constexpr double kAmbient = 0.5;

cv::Point2f middle(const std::vector<cv::Point2f>& points);
// The face's width from ear to ear (the jaw's ends), pixels.
float face_width(const std::vector<cv::Point2f>& landmarks);

class Stage {
  public:
    // The webcam of `ovix config init`: 640 x 480 through a 60-degree lens.
    static ovx_face_render::Camera camera();
    static constexpr uint8_t kBackground = 110;

    Stage(const ovx_face_render::FaceMesh& user, const ovx_face_render::FaceMesh& other)
        : user_(user), other_(other) {}
    View view(const Shot& shot) const;
    // Draws the frame of shot into out (camera() sized); seed makes its noise.
    void render(const Shot& shot, unsigned seed, uint8_t* out) const;

  private:
    const ovx_face_render::FaceMesh& user_;
    const ovx_face_render::FaceMesh& other_;
};

} // namespace ovx_faces
