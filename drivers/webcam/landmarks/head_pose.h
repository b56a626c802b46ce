// The head's pose from its landmarks: cv::solvePnP against the generic face with the camera's
// focal length from its field of view, seeded with the previous frame's pose; and the pose
// handed on as the images of the virtual cap.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "core/capture/cal.h"
#include "core/prefs/pref_global.h"
#include "drivers/webcam/landmarks/face_template.h"
#include "drivers/webcam/landmarks/landmark_fit.h"

namespace ovx_landmarks {

class HeadPose {
  public:
    // Solved against the hand-made generic face until set_face gives another.
    HeadPose();
    void set_face(const Face& face);
    // Fits the face to the user's own: faces differ in where their eyes, brows and nose lie,
    // and a pose solved against a face of other proportions is off by degrees as the head
    // turns. shape must show the face looking into the camera (the user's straight ahead);
    // its rigid landmarks are lifted along their lines of sight to the depths the face gives
    // them there. Successive calls learn from the mean of their shapes; set_face starts
    // again. False, and nothing learnt, when no frontal pose in front of the camera fits shape.
    bool learn_face(const Shape& shape);
    unsigned learnt_shapes() const { return learnt_; }
    // The nod the face was learnt with (supposed none by learn_face), found from views of the
    // same face turned elsewhere: the one nod that gives a face fitting all of them. False
    // before learn_face, and when no nod gives a face that fits them closely.
    bool find_nod(const std::vector<Shape>& views, double* nod_deg);
    // Learns the face again as learnt with that nod; the learning view stays the
    // straight-ahead one.
    bool set_nod(double nod_deg);
    // The pose of shape against the face as it is now, leaving the last pose as it was.
    bool pose_of(const Shape& shape, cv::Matx33d* rotation, cv::Vec3d* translation) const;
    // A w x h frame seen through a lens of fov_deg degrees across its width.
    void set_camera(int w, int h, double fov_deg);
    double focal() const { return focal_; }
    Pinhole camera() const { return {focal_, cx_, cy_}; }
    // The rigid points solved against, head frame, mm.
    const std::vector<cv::Point3d>& rigid_face() const { return object_; }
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
    // Replaces the last pose with one measured otherwise (the face's texture matched); the next
    // seeded solve starts from it.
    void set_pose(const cv::Matx33d& rotation, const cv::Vec3d& translation);
    // The virtual cap's points at the last pose as blobs: pixels from the frame's centre, x
    // growing to the left and y upwards, as blob extraction reports points of light.
    void cap_blobs(blob_type* blobs) const;

    // The mean of the shapes learnt from.
    Shape learnt_shape() const;

  private:
    // The rigid landmarks of shape lifted to the depths of the given face nodded by nod_deg.
    bool lift(const Shape& shape, double nod_deg, std::vector<cv::Point3d>* out) const;
    // Squared reprojection error of the best pose of face for view.
    double view_error(const std::vector<cv::Point3d>& face, const Shape& view) const;
    bool iterate(cv::Vec3d* r, cv::Vec3d* t) const;
    bool sqpnp(cv::Vec3d* r, cv::Vec3d* t) const;
    bool sqpnp(const std::vector<cv::Point2d>& image, cv::Vec3d* r, cv::Vec3d* t) const;
    double reprojection(const cv::Vec3d& r, const cv::Vec3d& t) const;

    double focal_ = 0.0;
    double cx_ = 0.0;
    double cy_ = 0.0;
    cv::Matx33d camera_ = cv::Matx33d::eye();
    std::vector<cv::Point3d> object_; // the rigid points solved against
    std::vector<cv::Point3d> given_;  // the same points of the face set_face gave
    Face whole_{};                    // and all of that face
    struct Sum2 {
        double x = 0.0;
        double y = 0.0;
    };
    std::array<Sum2, kLandmarks> learnt_sum_{}; // the learnt shapes, summed
    unsigned learnt_ = 0;
    std::vector<cv::Point2d> image_;  // their landmarks in this frame, reused
    std::array<cv::Vec3d, 3> cap_{};
    cv::Vec3d rvec_{0, 0, 0};
    cv::Vec3d tvec_{0, 0, 0};
    cv::Matx33d rotation_ = cv::Matx33d::eye();
    double rms_ = 0.0;
};

} // namespace ovx_landmarks
