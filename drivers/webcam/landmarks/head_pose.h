// The head's pose from its landmarks: cv::solvePnP against the generic face with the camera's
// focal length from its field of view, seeded with the previous frame's pose; and the pose
// handed on as the images of the virtual cap.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "core/capture/cal.h"
#include "core/prefs/pref_global.h"
#include "drivers/webcam/landmarks/landmark_fit.h"

namespace ovx_landmarks {

class HeadPose {
  public:
    // Solved against the hand-made generic face until set_face gives another.
    HeadPose();
    void set_face(const Face& face);
    // A w x h frame seen through a lens of fov_deg degrees across its width.
    void set_camera(int w, int h, double fov_deg);
    double focal() const { return focal_; }
    // The virtual cap to project, in the generic face's head frame.
    void set_cap(const reflector_model_type& cap);

    // Solves the pose of shape, from the last pose when seeded (the last solve succeeded) and
    // globally. False when no finite pose in front of the camera comes out.
    bool solve(const Shape& shape, bool seeded);
    // Root mean square distance, in pixels, between the rigid landmarks and the generic face's
    // points projected at the last pose.
    double rms_error() const { return rms_; }
    // Rotation (rows; camera axes x right, y down, z forward) and translation of the head frame
    // in camera space, mm, at the last pose.
    const cv::Matx33d& rotation() const { return rotation_; }
    const cv::Vec3d& translation() const { return tvec_; }
    // The virtual cap's points at the last pose as blobs: pixels from the frame's centre, x
    // growing to the left and y upwards, as blob extraction reports points of light.
    void cap_blobs(blob_type* blobs) const;

  private:
    bool iterate(cv::Vec3d* r, cv::Vec3d* t) const;
    bool sqpnp(cv::Vec3d* r, cv::Vec3d* t) const;
    double reprojection(const cv::Vec3d& r, const cv::Vec3d& t) const;

    double focal_ = 0.0;
    double cx_ = 0.0;
    double cy_ = 0.0;
    cv::Matx33d camera_ = cv::Matx33d::eye();
    std::vector<cv::Point3d> object_; // the generic face's rigid points
    std::vector<cv::Point2d> image_;  // their landmarks in this frame, reused
    std::array<cv::Vec3d, 3> cap_{};
    cv::Vec3d rvec_{0, 0, 0};
    cv::Vec3d tvec_{0, 0, 0};
    cv::Matx33d rotation_ = cv::Matx33d::eye();
    double rms_ = 0.0;
};

} // namespace ovx_landmarks
