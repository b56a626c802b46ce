// The faces of real photographs that the tests render: each photograph's head, its 68
// landmarks found once by the tracker's own predictor, lifted into a textured mesh.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "drivers/webcam/landmarks/landmark_tracker.h"
#include "testing/face_render/face_render.h"

namespace ovx_face_render {

struct PhotoFace {
    std::string name;    // short, for test names and tables
    std::string path;    // where its Debian package installs the photograph
    std::string package; // which package that is, for the message when it is missing
    cv::Rect head;       // the head and shoulders: the rest may hold things a cascade takes for faces
};

// The photographs the face trackers are tested on.
const std::vector<PhotoFace>& photo_faces();
// One of them by name; null when there is none of that name.
const PhotoFace* find_photo_face(const std::string& name);

// The photograph's landmarks, found once: the cascade on the head, the predictor from its box.
// The finder also knows the 3-D face the driver solves against.
bool find_photo_landmarks(const cv::Mat& grey_head, const std::string& cascade,
                          ovx_landmarks::LandmarkTracker* finder);

// The face of the photograph as a mesh placed like the landmark tracker's virtual cap; null with
// the reason in *error when the photograph cannot be read or shows no face.
std::unique_ptr<FaceMesh> make_photo_mesh(const PhotoFace& face, const std::string& cascade,
                                          std::string* error);

} // namespace ovx_face_render
