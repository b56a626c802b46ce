// The landmark face tracker: finds the face once with the cascade, then follows it from one
// frame's landmarks to the next (the optical flow of the landmarks says where the face went, the
// predictor places them there), measures the head's pose from them and hands it on as the
// images of the virtual cap. The first still frames of a face that looks into the camera teach
// it the user's own face, and the face's texture then refines every pose. It searches the frame
// again only when the fit is lost: the landmarks no longer match a rigid face, leave the frame,
// stop looking like a face, the texture keeps refusing them, or a check now and then with the
// cascade finds no face where they are. Every frame also says how sure it is of the pose
// (confidence()), from what it knows of the face there (Evidence).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/capture/cal.h"
#include "drivers/webcam/face_tracker.h"
#include "drivers/webcam/landmarks/head_pose.h"
#include "drivers/webcam/landmarks/landmark_fit.h"

namespace ovx_landmarks {

// What a frame changed, for the log: it is told once per change, not once per frame.
enum class Change { none, found, lost };

// What the tracker knows of a frame's face, from which its confidence comes.
struct Evidence {
    double fit_share = 0.0; // the landmarks' distance from the rigid face, share of the eye distance
    // The least distance of the face's points (projected at the pose) from the frame's edges,
    // in eye distances; below 0 some are outside.
    double margin = 0.0;
    bool matched = false;   // the learnt face's texture was matched
    bool settled = false;   // and the match converged
    double outliers = 0.0;  // share of its pixels that showed something else
    bool detail_refused = false; // the match rests on the grey levels alone (see FaceTemplate::Match)
    double moved_deg = 0.0; // how far the match moved the pose from the landmarks' one
    double moved_mm = 0.0;
    double jump_deg = 0.0;  // how far the pose is from where the last frames' motion leads
    double jump_mm = 0.0;
    unsigned since_found = 0; // frames tracked since the face was found
    double yaw = 0.0, pitch = 0.0, roll = 0.0; // degrees, camera's view
    unsigned missed_checks = 0; // the cascade's misses in a row where it should see the face
    // The face was found lately or its evidence failed: its pose is doubted until this many
    // frames in a row agree with their motion and, when learnt, with the face's texture.
    bool doubted = false;
    unsigned agreeing = 0;
};

// The confidence that one frame's evidence gives, 0..1, whatever the frames before said; and
// whether a textured face (match tried or not) is expected: a match that failed then counts.
double trust_of(const Evidence& e, bool textured);

// Which still view turned away from where the face was learnt a pose is (camera's view,
// degrees), for settling the nod: 0 and 1 nodded one way and the other (turned little aside),
// 2 and 3 turned one way and the other (nodded little); -1 none of them.
int view_bin(double yaw, double pitch);

class LandmarkTracker {
  public:
    // Reads the landmark model and the cascade; false with a message for the user in *error.
    bool load(const std::string& model_file, const std::string& cascade_file, std::string* error);
    // Whether the user's face is learnt (on by default); off, the generic face is used as it is.
    void set_learning(bool on) { learning_ = on; }
    // Frame size and lens; the cap whose images carry the pose.
    void configure(int w, int h, double fov_deg, const reflector_model_type& cap);

    // Tracks the face in a w x h grey frame (rows of w bytes). True with the cap's three
    // blobs written when the face was followed; false when there is none.
    bool process(const uint8_t* grey, int w, int h, blob_type* blobs);
    Change last_change() const { return change_; }
    // How sure the tracker is that this frame's pose is the user's head as it is, 0..1: the
    // face in full view, within the turns it measures, its landmarks on a rigid face and its
    // texture where they put it, moving as it did; 0 when no face was followed.
    float confidence() const { return confidence_; }
    const Evidence& evidence() const { return evidence_; }
    // Whether views turned elsewhere have settled the nod the face was learnt with, and that
    // nod (degrees; 0 when they agree it looked into the camera).
    bool nod_settled(double* nod_deg) const {
        *nod_deg = nod_;
        return nod_settled_;
    }
    bool tracking() const { return tracking_; }
    // Whether the face's texture refines the pose.
    bool textured() const { return template_.ready(); }
    // Whether learning the user's face is over (the first still frontal stretch ended).
    bool learnt() const { return learnt_; }
    // Whole-frame searches so far (the first one included).
    unsigned searches() const { return searches_; }
    const Shape& shape() const { return shape_; }
    const HeadPose& pose() const { return pose_; }
    // The 3-D face the pose is solved against (valid once loaded).
    const Face& face() const { return face_; }
    // Forgets the face, so the next frame is searched whole.
    void reset();

  private:
    bool search(const uint8_t* grey, int w, int h);
    // Whether a face the cascade found is the one the texture refused.
    bool near_refuted(const ovx_face::FaceBox& f) const;
    bool follow(const uint8_t* grey, int w, int h);
    // Where the last frame's face (landmarks before, box start) lies in this one, by the
    // optical flow of its rigid landmarks: the box to fit from. False when the flow finds too
    // few of them.
    bool flow_box(const uint8_t* grey, int w, int h, const Shape& before, const Box& start,
                  Box* out);
    // The landmarks look like a face and give a pose that fits them.
    bool measure(const uint8_t* grey, int w, int h);
    bool plausible(const uint8_t* grey, int w, int h) const;
    bool confirmed_by_cascade(const uint8_t* grey, int w, int h);
    // The window sizes (pixels) of the check's band in a neighbourhood of side pixels.
    void check_band(unsigned band, int side, int* smallest, int* largest) const;
    // Keeps the frame for the next one's flow.
    void remember(const uint8_t* grey, int w, int h);
    // Learns the user's face from a still one that looks into the camera, for the first
    // frames that show one; then keeps still views turned elsewhere until they settle the nod
    // it was learnt with.
    void learn_face(const uint8_t* grey, int w, int h);
    // The learnt face's texture, from the last frame it was learnt from, at that frame's pose.
    void take_template();
    // Without learning, the texture alone, on the generic face, of the first frame that looks
    // into the camera: the landmarks of a still face waver by a degree with the camera's noise,
    // its texture's match by a twentieth of that.
    void take_texture_only();
    // The texture of this frame at its pose as it now is (refined by the texture before).
    void retake_template(const uint8_t* grey, int w, int h);
    // Steadies the pose of a still face against the camera's noise.
    void steady();
    // The evidence of this frame (pose final) and the confidence it gives.
    void weigh(int w, int h, bool matched);

    LandmarkFit fit_;
    FaceTemplate template_;
    cv::Mat learning_frame_; // the last frame the face was learnt from, and its landmarks
    Shape learning_shape_{};
    ovx_face::FaceTracker cascade_;
    HeadPose pose_;
    Face face_{};
    Shape shape_{};
    Box box_{};
    bool tracking_ = false;
    bool have_pose_ = false;
    bool still_ = false; // the box did not move this frame
    bool learning_ = true;
    // Learning is over: the first still, frontal stretch gave enough shapes or ended.
    bool learnt_ = false;
    bool retake_ = false; // the texture is taken from this frame once its pose is final
    // Still views of the learnt face nodded one way and the other, turned one way and the
    // other; have_view_ says which there are.
    std::array<Shape, 4> views_{};
    std::array<bool, 4> have_view_{};
    std::vector<Shape> settle_views_;
    bool nod_settled_ = false;
    double nod_ = 0.0;
    Change change_ = Change::none;
    Evidence evidence_{};
    float confidence_ = 0.0f;
    // The poses of the last two tracked frames, for the motion they continue.
    std::array<cv::Matx33d, 2> past_r_{};
    std::array<cv::Vec3d, 2> past_t_{};
    unsigned past_ = 0; // how many of them there are
    unsigned refuted_ = 0; // frames in a row the learnt texture did not match the landmarks' face
    bool have_refuted_ = false; // the face it refused, which a search passes over for a while
    ovx_face::FaceBox refuted_box_{};
    bool have_trusted_ = false; // where the face was last trusted, as the cascade frames it
    ovx_face::FaceBox trusted_box_{};
    unsigned refuted_age_ = 0;
    unsigned searches_ = 0;
    unsigned frames_since_check_ = 0;
    unsigned failed_checks_ = 0;
    bool check_agreed_ = false, check_disagreed_ = false; // in this round of bands
    cv::Mat check_; // the scaled neighbourhood of the check, reused
    cv::Mat previous_; // the last frame, for the flow
    std::vector<cv::Point2f> flow_from_, flow_to_;
    std::vector<unsigned char> flow_found_;
    std::vector<float> flow_error_, flow_dx_, flow_dy_, flow_scale_;
};

} // namespace ovx_landmarks
