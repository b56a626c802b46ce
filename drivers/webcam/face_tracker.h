// Face finding for the face-tracking webcam build, on OpenCV's cascade classifier.
//
// Keeping up with the camera: once a face is found, the next frame is searched only in a region
// twice the face's size around it, scaled so the face spans a few dozen pixels, and only for
// faces of about the size last seen; that costs a small fraction of a search of the whole frame.
// When the face is not in that region the whole frame is searched (at reduced scale) at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace ovx_face {

// A face's box in the pixels of the full frame: centre, width and height.
struct FaceBox {
    float cx = 0.0f;
    float cy = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

struct TrackerSettings {
    // "Optimization-level", for slower machines the higher: a lost face is searched for in the
    // frame scaled to 320 pixels of width (0 and below), 240 (1) or 200 (2 and above), which
    // finds faces from 1/13, 1/10 or 1/8 of the frame's width on; a tracked face is searched
    // for scaled to 40, 32 or 28 pixels.
    int optimization_level = 0;
    // "Exp-filter-factor": the share of the previous box kept in each new box (0 = no
    // smoothing), limited to 0..0.95.
    float smoothing = 0.1f;
};

class FaceTracker {
  public:
    // False when the cascade file cannot be read.
    bool load(const std::string& cascade_file);
    void configure(const TrackerSettings& settings);
    // Searches the w x h grey image (rows of w bytes); true with the smoothed box when a face
    // was found. A miss forgets the face, so the next frame is searched whole.
    bool detect(const uint8_t* grey, int w, int h, FaceBox* box);
    bool tracking() const { return tracking_; }
    void reset() { tracking_ = false; }

  private:
    bool search_region(const cv::Mat& frame, FaceBox* raw);
    bool search_whole(const cv::Mat& frame, FaceBox* raw);
    // The detection nearest in size and place to the last face, in frame pixels.
    bool pick(const cv::Rect& region, double scale, FaceBox* raw) const;

    cv::CascadeClassifier cascade_;
    int full_width_ = 320;
    int tracked_face_px_ = 40;
    float smoothing_ = 0.1f;
    bool tracking_ = false;
    FaceBox last_raw_;
    FaceBox smoothed_;
    cv::Mat scaled_; // reused between frames
    std::vector<cv::Rect> found_;
};

} // namespace ovx_face
