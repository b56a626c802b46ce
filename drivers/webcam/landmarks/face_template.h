// The user's face as a textured surface: the pixels of one frame between its rigid landmarks,
// each with the point of the 3-D face it shows. The pose of a later frame is then refined by
// turning and moving that surface until its pixels match the frame (Gauss-Newton on the grey
// levels' detail, less their local mean so a lamp's shading does not pull the pose, with a gain
// and an offset for the light). Thousands of pixels take part where the
// pose from landmarks has 31 points, each placed by a predictor that reads a nod about a fifth
// short; the refinement starts from that pose and is kept only near it, or where it fits the frame
// clearly better.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ovx_landmarks {

// A pinhole camera in pixels: x right, y down, z forward.
struct Pinhole {
    double focal = 0.0;
    double cx = 0.0;
    double cy = 0.0;
};

class FaceTemplate {
  public:
    // Takes the surface from a w x h grey frame that shows the face at pose (rotation, then
    // translation in mm, head frame to camera): points are the face's rigid points in the head
    // frame. False, and no template, when they do not make a surface in the frame.
    bool build(const uint8_t* grey, int w, int h, const std::vector<cv::Point3d>& points,
               const cv::Matx33d& rotation, const cv::Vec3d& translation, const Pinhole& camera);
    bool ready() const { return !texels_.empty(); }
    void clear() { texels_.clear(); }
    std::size_t size() const { return texels_.size(); }

    // Refines the pose so the surface matches the frame; false, with the pose as it was, when
    // it does not settle, too little of the surface is in view, or the match moves the pose
    // further than the landmarks can be off (a few degrees; up to 20 only when it fits the
    // frame clearly better than the pose it started from).
    bool align(const uint8_t* grey, int w, int h, cv::Matx33d* rotation, cv::Vec3d* translation);

    // What the last align saw of the face, for the tracker's confidence: a hand or another face
    // where the template's face was leaves many pixels far from its grey levels.
    struct Match {
        bool tried = false;   // the surface was in the frame and the match ran
        bool settled = false; // it converged
        double typical = 0.0; // typical grey-level difference at the end
        double outliers = 0.0; // share of the pixels in view that differ clearly
        // The refinement on the detail did not settle, or ran past its bounds: the pose is the
        // grey levels' alone, which a lamp to one side pulls by degrees.
        bool detail_refused = false;
    };
    const Match& last_match() const { return match_; }

  private:
    struct Texel {
        cv::Vec3d point; // head frame, mm
        float grey = 0.0f; // smoothed
        float detail = 0.0f; // less its local mean
        int triangle = 0;
        cv::Vec3d normal; // of the surface there, head frame
        cv::Vec3d facing; // the same in the camera's frame, as the template was taken
    };
    Pinhole camera_{};
    std::vector<cv::Point3d> points_;
    std::vector<std::array<int, 3>> triangles_; // wound clockwise in the template's frame
    std::vector<Texel> texels_;
    // Per frame, allocated once for the frame's size: the smoothed frame and its gradients
    // (only the face's region is computed), which triangles face the camera.
    cv::Mat frame_, smooth_, detail_, local_, gx_, gy_, dx_, dy_;
    std::vector<unsigned char> facing_;
    std::vector<cv::Point2d> image_;
    struct Seen {
        cv::Vec3d camera; // a texel at the pose of this iteration
        cv::Point2d image;
    };
    std::vector<Seen> seen_;
    std::vector<float> residuals_, sizes_;
    // The share of the pixels in view at the pose found that differ clearly from the template
    // once the light's change with the surface's turn is allowed for.
    double lit_outliers(const cv::Matx33d& r, const cv::Vec3d& t, double x_min, double y_min, double x_max,
                        double y_max);
    Match match_;

};

} // namespace ovx_landmarks
