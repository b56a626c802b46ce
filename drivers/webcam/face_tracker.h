// Face finding for the face-tracking webcam build, on OpenCV's cascade classifier.
//
// Keeping up with the camera: once a face is found, the next frame is searched only in a region
// twice the face's size around it, scaled so the face spans some 50 to 64 pixels, and only for
// faces of about the tracked size; that costs a small fraction of a search of the whole frame.
//
// Starting a track: the whole frame is searched at reduced scale and the largest face taken,
// among the detections that about as many windows agreed on as on the best one.
//
// Keeping the track: the region's scale comes from the track's size, which follows the smoothed
// box and is moved only when the face has clearly grown or shrunk, so a still face is searched
// at the same scale every frame and its size (the depth cue) stays still. Among the faces found
// the one that continues the track, in place and size, is taken. A face the region's search
// misses is searched for once more in the region with its local contrast evened out (a face lit
// from one side is half too dark for the cascade). A face missed in its region after that is
// looked for in the whole frame (at reduced scale), but for a few frames only a face of the
// track's size is taken there, and once the user's face is known only within a face's width of
// where it was, so neither a smaller face in the background nor a face beside the user's takes
// over when the user's face is missed for a few frames. About once a second the whole frame is
// searched as well: a track that no longer matches a face found there (a false box, or a box of
// the wrong size) is started afresh. While the track follows another face (the user away), the
// user's face back where it was is taken again as soon as any search of the whole frame shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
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
    // for scaled to 64, 56 or 52 pixels.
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
    // was found.
    bool detect(const uint8_t* grey, int w, int h, FaceBox* box);
    // Searches the w x h grey image for faces min_side to max_side pixels wide only, outside
    // any track: true with the box of the one nearest the image's centre. Cheap where the size
    // is known (the landmark tracker's check of its face).
    bool find_sized(const uint8_t* grey, int w, int h, int min_side, int max_side, FaceBox* box);
    // The faces the last search found, each with the detections merged into it.
    std::size_t faces_found() const { return candidates_.size(); }
    FaceBox face_found(std::size_t i, int* strength) const {
        *strength = candidates_[i].strength;
        return candidates_[i].box;
    }
    // Whether the last frame searched held the tracked face.
    bool tracking() const { return tracking_; }
    // How sure the tracker is that the last box found is the user's face as it is, 0..1: low
    // for the first frames of a track just started or jumped to another place, and for a box
    // the frame cuts.
    float confidence() const { return confidence_; }
    // A face the caller does not want (one it has seen is not the user's), or null for none: a
    // search of the whole frame that finds no other face looks once more with the frame's local
    // contrast evened out, and offers what that finds beside it.
    void pass_over(const FaceBox* unwanted) {
        have_passed_over_ = unwanted != nullptr;
        if (unwanted != nullptr)
            passed_over_ = *unwanted;
    }
    // Where the caller last saw the user's face for sure, or null: a search of the whole frame
    // that finds no face but the one passed over looks once more there with the frame's local
    // contrast evened out.
    void look_near(const FaceBox* last_seen) {
        have_look_near_ = last_seen != nullptr;
        if (last_seen != nullptr)
            look_near_ = *last_seen;
    }
    // Forgets the face: the next frame is searched whole and its largest face taken.
    void reset();
    // Searches of the whole frame so far (the costly kind): for benchmarks and diagnostics.
    unsigned long whole_searches() const { return whole_searches_; }

  private:
    struct Candidate {
        FaceBox box;
        int strength = 0; // detections merged into it
    };

    bool search_region(const cv::Mat& frame, double min_ratio, double max_ratio, double step);
    bool search_whole(const cv::Mat& frame);
    // The cascade's faces in scaled_ (the frame reduced by scale), but those already found.
    void add_whole_candidates(double scale, const FaceBox* near_to);
    bool only_passed_over() const;
    // How far a candidate is from continuing the track: 0 for the track itself.
    double continuity_cost(const FaceBox& b) const;
    int strongest() const; // windows merged into the strongest candidate
    // The candidate that continues the track, of about its size and within reach track sizes.
    bool pick_continuing(FaceBox* raw, double max_size_ratio, double reach) const;
    bool pick_largest(FaceBox* raw) const;
    bool check_against_whole(const FaceBox& tracked, int frame_width, FaceBox* box);
    // While the track follows another face (tracked): the user's face back near where it was,
    // among the whole frame's candidates, starts the track again; false when there is none.
    bool take_user_back(const FaceBox& tracked, FaceBox* box);
    void start_track(const FaceBox& raw);
    void follow(const FaceBox& raw);
    // Whether a box lies where the user's face was last, about its size.
    bool near_user(const FaceBox& b) const;
    float weigh(const FaceBox& box, int w, int h) const;
    bool find_face(const uint8_t* grey, int w, int h, FaceBox* box);

    cv::CascadeClassifier cascade_;
    int full_width_ = 320;
    int tracked_face_px_ = 64;
    float smoothing_ = 0.1f;
    bool tracking_ = false;  // the last frame held the face
    bool have_track_ = false; // a face is remembered (found, or missed only lately)
    int misses_ = 0;          // frames in a row without the tracked face
    int since_check_ = 0;     // tracked frames since the last whole-frame check
    int track_frames_ = 0;    // frames the track has followed its face
    bool have_user_ = false;  // the user's face was followed for a while
    FaceBox user_box_;        // where it was last
    bool on_other_ = false;   // the track follows another face
    float confidence_ = 0.0f;
    float track_size_ = 0.0f; // the size the region search is scaled for
    unsigned long whole_searches_ = 0;
    FaceBox last_raw_;
    FaceBox smoothed_;
    cv::Mat scaled_; // reused between frames
    cv::Ptr<cv::CLAHE> equaliser_; // made on the first miss
    cv::Ptr<cv::CLAHE> whole_equaliser_;
    bool have_passed_over_ = false;
    FaceBox passed_over_;
    bool have_look_near_ = false;
    FaceBox look_near_;
    std::vector<cv::Rect> found_;
    std::vector<int> strengths_;
    std::vector<Candidate> candidates_;
};

} // namespace ovx_face
