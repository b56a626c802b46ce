// A textured face mesh made from a real photograph, rendered at known head poses: what a
// webcam would see of a user who turns and moves. The photograph's 68 landmarks, found once,
// are lifted into 3-D with the generic face's depths; rings of points around them carry the
// forehead, temples and cheeks. Each triangle of the mesh is drawn by an affine warp of its
// patch of the photograph (a piecewise-affine warp), far triangles first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "drivers/webcam/landmarks/landmark_fit.h"
#include "testing/scene/projection.h"

namespace ovx_face_render {

struct Camera {
    int width = 640;
    int height = 480;
    double focal = 1000.0; // pixels
};

class FaceMesh {
  public:
    // The grey photograph and its landmarks, lifted with the depths of face (the 3-D face the
    // tracker solves against); the head frame and head centre are those of the virtual cap
    // (reflector_model_type hc). empty() when the mesh cannot be made.
    FaceMesh(const cv::Mat& grey_photo, const ovx_landmarks::Shape& landmarks,
             const ovx_landmarks::Face& face, const ovx_scene::point3& head_centre);
    bool empty() const { return triangles_.empty(); }

    // Draws the head at pose (rotation about the head centre, which sits at centre + the pose's
    // translation, camera space of the pose code) onto a frame filled with background.
    void render(const Camera& cam, const ovx_scene::point3& centre,
                const ovx_scene::head_pose& pose, uint8_t background, uint8_t* out) const;
    // The same head drawn over what the frame already shows (another head, further back).
    void draw(const Camera& cam, const ovx_scene::point3& centre, const ovx_scene::head_pose& pose,
              uint8_t* out) const;
    // Where the 68 landmarks of the head at pose fall in the frame (pixels from its top left).
    std::vector<cv::Point2f> project_landmarks(const Camera& cam, const ovx_scene::point3& centre,
                                               const ovx_scene::head_pose& pose) const;
    // Lights the face from a lamp in direction (camera space of the pose code, from the face
    // towards the lamp) besides the light of the photograph: each point then takes
    // ambient + (1 - ambient) * cos(angle to the lamp) of its grey level, smoothly across
    // the triangles, so its shading changes as the head turns. Off until set.
    void set_light(const ovx_scene::point3& direction, double ambient);
    std::size_t vertex_count() const { return vertices_.size(); }
    // The mesh's points in the head frame (mm): the 68 landmarks first, in their order.
    const std::vector<ovx_scene::point3>& vertices() const { return vertices_; }
    std::size_t triangle_count() const { return triangles_.size(); }

  private:
    // Every vertex of the head at pose in camera space (mm).
    std::vector<ovx_scene::point3> place(const ovx_scene::point3& centre,
                                         const ovx_scene::head_pose& pose) const;

    cv::Mat photo_;
    std::vector<ovx_scene::point3> vertices_; // head frame, mm
    std::vector<cv::Point2f> texture_;        // photo pixels
    std::vector<std::array<int, 3>> triangles_;
    std::vector<ovx_scene::point3> normals_; // per vertex, head frame, out of the face
    ovx_scene::point3 head_centre_{};
    bool lit_ = false;
    ovx_scene::point3 light_{};
    double ambient_ = 1.0;
};

// Whether every landmark lies inside the frame with margin pixels to spare: the face in full view.
bool inside_frame(const std::vector<cv::Point2f>& points, const Camera& cam, float margin);

// The photograph in grey; empty when it cannot be read.
cv::Mat load_grey(const std::string& path);

// Adds Gaussian noise of sigma grey levels, the same for the same seed.
void add_noise(uint8_t* frame, int w, int h, double sigma, uint64_t seed);

} // namespace ovx_face_render
