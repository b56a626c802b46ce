#include "drivers/webcam/landmarks/landmark_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace ovx_landmarks {
namespace {

// Fits on a new box: the first from the cascade's box, then from the landmarks it gave, until
// the box settles.
constexpr int kSearchFits = 3;
// A box that moved by more than this share of its side since the last frame gets a second fit:
// one pass of the predictor does not reach all the way when it starts far off.
constexpr float kRefitShift = 0.08f;
// The box follows the face only once it is this share of its side off.
constexpr float kBoxDeadband = 0.02f;
// The landmarks fit the rigid face to within this share of the eye distance (a good fit is
// a few per cent); more and they have slid off the face.
constexpr double kMaxRmsShare = 0.12;
// Faces smaller than this (box side, pixels) carry too few pixels per landmark.
constexpr float kMinSide = 40.0f;
// Grey spread under the landmarks below which they lie on a blank surface, not a face.
constexpr double kMinContrast = 6.0;
// The cascade confirms the face once every so many frames, looking for one band of its window
// sizes in each of them: a face it finds elsewhere, or of another size (shares of the box's
// side), and none where the landmarks are, means the landmarks have drifted; misses count only
// for a face that looks into the camera (the frontal cascade misses turned faces) and whose
// texture does not vouch for it, and this many in a row mean the face is gone.
constexpr unsigned kCheckEvery = 6;
constexpr double kCheckSpan = 48.0; // pixels a face spans in the scaled neighbourhood
constexpr float kCheckReach = 1.5f; // box sides around the face's centre it looks
constexpr float kCheckShift = 0.35f;
constexpr float kCheckSize = 0.35f;
constexpr unsigned kCheckMisses = 3;
constexpr double kCheckYaw = 20.0, kCheckPitch = 15.0, kCheckRoll = 15.0;
// The user's face is learnt from this many still frames that look into the camera, as far as
// the face learnt so far can tell (roll does not matter; a face learnt turned by a few degrees
// costs degrees on every pose after, but the nod of a face of unknown proportions is uncertain
// by more than that).
constexpr unsigned kLearnShapes = 10;
constexpr double kLearnYaw = 8.0, kLearnPitch = 25.0;
// Then still views this far up and down, and aside, settle the nod it was learnt with: both a
// view nodded up and one nodded down, as the pitch the landmarks read is biased one way (a lamp
// to one side, the predictor's short nod) and that bias cancels only between the two; views
// nodded one way alone settled a nod of 7 degrees on a face learnt looking into the camera.
constexpr double kViewPitch = 6.0, kViewYaw = 12.0, kViewMaxYaw = 30.0;
constexpr double kTrustedNod = 5.0;
// The optical flow's window (pixels) and pyramid levels: with three levels a landmark is
// found some 60 pixels from where it was.
constexpr int kFlowWindow = 15;
constexpr int kFlowLevels = 3;
// The flow looks this many box sides around the face's centre.
constexpr float kFlowReach = 1.0f;

// The confidence: each piece of evidence gives full trust up to its first bound and none from
// its second on. The landmarks' fit to the rigid face: a few per cent of the eye distance is
// good.
constexpr double kTrustFit = 0.06;
// The face's points (jaw and chin too) this many eye distances inside the frame's edges, about
// two pixels; none at the edge: the predictor places the points of a face cut by the edge where
// the face would be, not where the frame shows it, and the pose from them is degrees off. (A
// bound of 0.05 doubted a face whose every landmark lay 2 pixels inside the top edge, 0.02 eye
// distances by the model's points, and dropped a frame of a face in full view.)
constexpr double kTrustMargin = 0.03, kMinMargin = 0.0;
// Share of the texture's pixels that show something else (a hand, another face).
constexpr double kTrustOutliers = 0.05, kMaxOutliers = 0.15;
// The pose away from the last frames' motion continued: a head turns 10 degrees and moves
// 35 mm in a frame at most, a fit on something else jumps further.
constexpr double kTrustJumpDeg = 20.0, kMaxJumpDeg = 40.0;
constexpr double kTrustJumpMm = 100.0, kMaxJumpMm = 250.0;
// Turns the landmarks measure (the model learnt from faces turned up to about this far).
constexpr double kTrustYaw = 33.0, kMaxYaw = 40.0;
constexpr double kTrustPitch = 25.0, kMaxPitch = 35.0;
constexpr double kTrustRoll = 30.0, kMaxRoll = 40.0;

// A match of the learnt texture that failed (did not converge, or left the landmarks' pose
// too far) leaves this share of the trust.
constexpr double kRefusedMatch = 0.45;
// Below this the pose is doubted; a doubted pose is trusted again after this many frames in a
// row within these bounds of the motion continued, or after one whose texture matched (the
// pipeline then waits for a short run of agreeing poses of its own).
constexpr double kDoubted = 0.5;
constexpr unsigned kAgreeFrames = 3, kAgreeTextured = 1;
constexpr double kAgreeDeg = 8.0, kAgreeMm = 40.0;
// A still face's pose moves this share of the way to each new one within these of the last.
constexpr double kSteadyShare = 0.5;
constexpr double kSteadyDeg = 0.5, kSteadyMm = 3.0;
// Each miss of the cascade's check (three in a row lose the face) leaves this share.
constexpr double kMissedCheck = 0.7;
// Frames in a row the texture may refuse the landmarks before the face is searched afresh, and
// frames the search then prefers another face to that one.
constexpr unsigned kRefutedFrames = 10, kRefutedAgain = 3;
constexpr unsigned kRefutedKept = 90;

// The cascade frames a face from the hairline to the chin and a little wider than the cheeks;
// the predictor's box sits lower and tighter.
Box from_cascade(const ovx_face::FaceBox& f) {
    const float side = 0.82f * f.w;
    const float cy = f.cy + 0.10f * f.h;
    return {f.cx - side / 2, cy - side / 2, f.cx + side / 2, cy + side / 2};
}

// The cascade's box of the face the predictor's box sits on (the inverse of from_cascade).
ovx_face::FaceBox as_cascade(const Box& b) {
    const float side = b.width() / 0.82f;
    return {b.centre_x(), b.centre_y() - 0.10f * side, side, side};
}

float shift(const Box& a, const Box& b) {
    return std::hypot(a.centre_x() - b.centre_x(), a.centre_y() - b.centre_y()) +
           std::fabs(a.width() - b.width());
}

double eye_distance(const Shape& s) {
    return std::hypot(s[kRightEyeOuter].x - s[kLeftEyeOuter].x,
                      s[kRightEyeOuter].y - s[kLeftEyeOuter].y);
}

// The head's angles in degrees from the rotation of the head frame in the camera frame: the
// frontal pose is a half turn about the line of sight, so take that out first.
void angles_of(const cv::Matx33d& r, double* yaw, double* pitch, double* roll) {
    // Head frame (left, up, away) in camera axes (left, up, forward): flip the first two rows.
    const cv::Matx33d c(-r(0, 0), -r(0, 1), -r(0, 2), -r(1, 0), -r(1, 1), -r(1, 2), r(2, 0),
                        r(2, 1), r(2, 2));
    *yaw = std::asin(std::clamp(c(0, 2), -1.0, 1.0)) * 180.0 / CV_PI;
    *pitch = std::atan2(-c(1, 2), c(2, 2)) * 180.0 / CV_PI;
    *roll = std::atan2(-c(0, 1), c(0, 0)) * 180.0 / CV_PI;
}

// 1 up to good, falling linearly to 0 at bad.
double ramp(double value, double good, double bad) {
    return std::clamp((bad - value) / (bad - good), 0.0, 1.0);
}

} // namespace

int view_bin(double yaw, double pitch) {
    // A view nodded while turned far aside is no nod view: the pitch measured on a face turned
    // by 25 degrees or more is degrees off (the predictor's points of the far side, a lamp to
    // one side), and a nod settled on such views tilted every pose after it by as much.
    const bool level = std::fabs(pitch) < kViewPitch, straight = std::fabs(yaw) < kViewYaw;
    if (straight && pitch >= kViewPitch)
        return 0;
    if (straight && pitch <= -kViewPitch)
        return 1;
    if (level && yaw >= kViewYaw && yaw <= kViewMaxYaw)
        return 2;
    if (level && yaw <= -kViewYaw && yaw >= -kViewMaxYaw)
        return 3;
    return -1;
}

double trust_of(const Evidence& e, bool textured) {
    double c = 1.0;
    c *= ramp(e.fit_share, kTrustFit, kMaxRmsShare);
    c *= ramp(-e.margin, -kTrustMargin, -kMinMargin);
    if (textured) {
        c *= ramp(e.outliers, kTrustOutliers, kMaxOutliers);
        // The texture refused to follow the landmarks: they may sit on a hand or another face,
        // or be degrees off where the texture would move them too far (a face turned every way
        // at once, or lit from one side, reads a nod a fifth short and 40 mm too far).
        if (!e.matched)
            c *= kRefusedMatch;
        // The match's shading-resistant refinement failed where the grey levels settled: on the
        // faces tested that happens only under a lamp to one side at the far turns, where the
        // grey levels' pose was up to 8 degrees off, and behind a hand.
        else if (e.detail_refused)
            c *= kRefusedMatch;
    }
    c *= ramp(e.jump_deg, kTrustJumpDeg, kMaxJumpDeg);
    c *= ramp(e.jump_mm, kTrustJumpMm, kMaxJumpMm);
    c *= ramp(std::fabs(e.yaw), kTrustYaw, kMaxYaw);
    c *= ramp(std::fabs(e.pitch), kTrustPitch, kMaxPitch);
    c *= ramp(std::fabs(e.roll), kTrustRoll, kMaxRoll);
    // The cascade missed a face that looks into the camera where the landmarks are.
    for (unsigned i = 0; i < e.missed_checks; ++i)
        c *= kMissedCheck;
    return c;
}

bool LandmarkTracker::load(const std::string& model_file, const std::string& cascade_file,
                           std::string* error) {
    reset();
    std::string why;
    if (!fit_.load(model_file, &why)) {
        *error = "The landmark model '" + model_file + "' " + why + ".";
        return false;
    }
    // Interpolated pixels: a still face gives still landmarks and a turning one landmarks that
    // follow it smoothly (the poses of the rendered-face tests are a degree better).
    fit_.set_sampling(Sampling::bilinear);
    face_ = face_from_mean_shape(fit_.mean_shape());
    pose_.set_face(face_);
    // A new model: nothing of a face learnt before holds.
    learnt_ = false;
    template_.clear();
    have_view_ = {};
    nod_settled_ = false;
    nod_ = 0.0;
    if (!cascade_.load(cascade_file)) {
        *error = "The face cascade '" + cascade_file + "' cannot be read.";
        return false;
    }
    ovx_face::TrackerSettings settings;
    settings.smoothing = 0.0f; // the box only starts the landmarks; smoothing would shift it
    cascade_.configure(settings);
    return true;
}

void LandmarkTracker::configure(int w, int h, double fov_deg, const reflector_model_type& cap) {
    pose_.set_camera(w, h, fov_deg);
    pose_.set_cap(cap);
    template_.clear(); // taken through another lens
    learning_frame_.release();
}

void LandmarkTracker::reset() {
    tracking_ = false;
    past_ = 0;
    refuted_ = 0;
    have_pose_ = false;
    frames_since_check_ = 0;
    failed_checks_ = 0;
    cascade_.reset();
}

bool LandmarkTracker::search(const uint8_t* grey, int w, int h) {
    ++searches_;
    cascade_.reset();
    ovx_face::FaceBox found;
    // A face half in a lamp's shadow, which the frontal cascade misses (his face coming back
    // into view at an angle): when the search finds no face but the one the texture refused,
    // it looks again where the face was last trusted with the frame's contrast evened out.
    cascade_.pass_over(have_refuted_ ? &refuted_box_ : nullptr);
    cascade_.look_near(have_trusted_ ? &trusted_box_ : nullptr);
    if (!cascade_.detect(grey, w, h, &found))
        return false;
    if (have_refuted_ && near_refuted(found)) {
        // The face the texture refused last: another one the search found, if any, is the
        // user's (come back beside the one that stayed); without another, it is this one again
        // (the hand that covered it gone, say).
        int best_strength = 0, strongest = 0;
        for (std::size_t i = 0; i < cascade_.faces_found(); ++i) {
            int s = 0;
            cascade_.face_found(i, &s);
            strongest = std::max(strongest, s);
        }
        for (std::size_t i = 0; i < cascade_.faces_found(); ++i) {
            int s = 0;
            const ovx_face::FaceBox f = cascade_.face_found(i, &s);
            if (!near_refuted(f) && s * 2 >= strongest && s > best_strength) {
                found = f;
                best_strength = s;
            }
        }
    }
    box_ = from_cascade(found);
    for (int i = 0; i < kSearchFits; ++i) {
        fit_.fit(grey, w, h, box_, &shape_);
        box_ = fit_.box_of(shape_);
    }
    // The landmarks of the box kept: the next frame fits from that same box, and a face that
    // stays where it was found must give the same landmarks, and so the same pose, as on this
    // first frame (the last fit's box is a step further than the landmarks it gave).
    fit_.fit(grey, w, h, box_, &shape_);
    have_pose_ = false;
    // The face may be learnt from the frame it is found in: the pose published first is then
    // measured against the face the frames after it are.
    still_ = true;
    return true;
}

bool LandmarkTracker::near_refuted(const ovx_face::FaceBox& f) const {
    return std::hypot(f.cx - refuted_box_.cx, f.cy - refuted_box_.cy) < 0.5f * refuted_box_.w;
}

bool LandmarkTracker::follow(const uint8_t* grey, int w, int h) {
    const Box start = box_;
    // Where the face went, by the flow of its landmarks since the last frame: the predictor
    // follows a face that moved only part of the way from the last box, and a fit that starts
    // too far from the face can settle on a face-like shape beside it.
    Box predicted = start;
    const bool moving = flow_box(grey, w, h, shape_, start, &predicted) &&
                        shift(predicted, start) > kBoxDeadband * start.width();
    box_ = moving ? predicted : start;
    fit_.fit(grey, w, h, box_, &shape_);
    Box fresh = fit_.box_of(shape_);
    still_ = false;
    if (shift(fresh, box_) > kRefitShift * box_.width()) {
        // Still far off: fit again from each new box until it settles, as on a search.
        for (int i = 1; i < kSearchFits; ++i) {
            box_ = fresh;
            fit_.fit(grey, w, h, box_, &shape_);
            fresh = fit_.box_of(shape_);
            if (shift(fresh, box_) <= kRefitShift * box_.width())
                break;
        }
        box_ = fresh;
    } else if (moving || shift(fresh, start) > kBoxDeadband * start.width()) {
        box_ = fresh;
    } else {
        // The box stays: the predictor answers a box a fraction of a pixel away with
        // landmarks up to a pixel away, and a still face must give still landmarks.
        box_ = start;
        still_ = true;
    }
    return true;
}

bool LandmarkTracker::flow_box(const uint8_t* grey, int w, int h, const Shape& before,
                               const Box& start, Box* out) {
    if (previous_.cols != w || previous_.rows != h)
        return false;
    // Only the face's neighbourhood: the flow's pyramids of the whole frame would cost more
    // than the landmarks.
    const float reach = kFlowReach * start.width();
    const cv::Rect region =
        cv::Rect(static_cast<int>(std::floor(start.centre_x() - reach)),
                 static_cast<int>(std::floor(start.centre_y() - reach)),
                 static_cast<int>(std::ceil(2 * reach)), static_cast<int>(std::ceil(2 * reach))) &
        cv::Rect(0, 0, w, h);
    if (region.width < kFlowWindow || region.height < kFlowWindow)
        return false;
    flow_from_.clear();
    for (std::size_t i = kRigidFirst; i < kRigidFirst + kRigidCount; ++i)
        flow_from_.emplace_back(before[i].x - static_cast<float>(region.x),
                                before[i].y - static_cast<float>(region.y));
    const cv::Mat frame(h, w, CV_8UC1, const_cast<uint8_t*>(grey));
    try {
        cv::calcOpticalFlowPyrLK(previous_(region), frame(region), flow_from_, flow_to_, flow_found_,
                                 flow_error_, cv::Size(kFlowWindow, kFlowWindow), kFlowLevels);
    } catch (const cv::Exception&) {
        return false;
    }
    // Medians: a few landmarks the flow loses (an eye that blinks, a cheek that turns away)
    // do not move the box.
    flow_dx_.clear();
    flow_dy_.clear();
    double fx = 0, fy = 0, tx = 0, ty = 0;
    for (std::size_t i = 0; i < flow_from_.size(); ++i)
        if (flow_found_[i] != 0) {
            flow_dx_.push_back(flow_to_[i].x - flow_from_[i].x);
            flow_dy_.push_back(flow_to_[i].y - flow_from_[i].y);
            fx += flow_from_[i].x;
            fy += flow_from_[i].y;
            tx += flow_to_[i].x;
            ty += flow_to_[i].y;
        }
    const std::size_t n = flow_dx_.size();
    if (n < flow_from_.size() / 2)
        return false;
    fx /= n;
    fy /= n;
    tx /= n;
    ty /= n;
    flow_scale_.clear();
    for (std::size_t i = 0; i < flow_from_.size(); ++i)
        if (flow_found_[i] != 0) {
            const float from = std::hypot(flow_from_[i].x - static_cast<float>(fx),
                                          flow_from_[i].y - static_cast<float>(fy));
            if (from > 1.0f)
                flow_scale_.push_back(std::hypot(flow_to_[i].x - static_cast<float>(tx),
                                                 flow_to_[i].y - static_cast<float>(ty)) /
                                      from);
        }
    auto median = [](std::vector<float>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const float dx = median(flow_dx_), dy = median(flow_dy_);
    const float scale = flow_scale_.size() >= n / 2 ? std::clamp(median(flow_scale_), 0.7f, 1.4f) : 1.0f;
    const float half = 0.5f * start.width() * scale;
    const float cx = start.centre_x() + dx, cy = start.centre_y() + dy;
    *out = {cx - half, cy - half, cx + half, cy + half};
    return true;
}

bool LandmarkTracker::plausible(const uint8_t* grey, int w, int h) const {
    if (!(box_.width() >= kMinSide) || box_.width() > 1.5f * static_cast<float>(std::max(w, h)))
        return false;
    // The face's middle must be in the frame; its edges may leave it.
    if (box_.centre_x() < 0 || box_.centre_y() < 0 || box_.centre_x() >= w || box_.centre_y() >= h)
        return false;
    double sum = 0, sum2 = 0;
    unsigned n = 0;
    for (const Point2& p : shape_) {
        const long c = std::lround(p.x), l = std::lround(p.y);
        if (c < 0 || l < 0 || c >= w || l >= h)
            continue;
        const double g = grey[l * w + c];
        sum += g;
        sum2 += g * g;
        ++n;
    }
    if (n < kLandmarks / 2)
        return false;
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean)) >= kMinContrast;
}

bool LandmarkTracker::measure(const uint8_t* grey, int w, int h) {
    return plausible(grey, w, h) && pose_.solve(shape_, have_pose_) &&
           pose_.rms_error() <= kMaxRmsShare * eye_distance(shape_);
}

bool LandmarkTracker::confirmed_by_cascade(const uint8_t* grey, int w, int h) {
    // The check is spread over kCheckEvery frames: each looks for the faces of one band of
    // sizes, so no frame pays for the whole search and comes late.
    const unsigned band = frames_since_check_;
    frames_since_check_ = (frames_since_check_ + 1) % kCheckEvery;
    if (band == 0) {
        check_agreed_ = false;
        check_disagreed_ = false;
    }
    // The cascade looks at the neighbourhood of the landmarks only, scaled so the face spans
    // some 48 pixels, and for faces of about the size the landmarks give (those the check
    // accepts): a small fraction of the cost of a search of the whole frame.
    const float side = std::max(box_.width(), 1.0f);
    const float reach = kCheckReach * side;
    const cv::Rect wanted(static_cast<int>(std::lround(box_.centre_x() - reach)),
                          static_cast<int>(std::lround(box_.centre_y() - reach)),
                          static_cast<int>(std::lround(2 * reach)), static_cast<int>(std::lround(2 * reach)));
    const cv::Rect region = wanted & cv::Rect(0, 0, w, h);
    if (region.width >= 8 && region.height >= 8) {
        const double scale = kCheckSpan / side;
        const cv::Mat frame(h, w, CV_8UC1, const_cast<uint8_t*>(grey));
        cv::resize(frame(region), check_, cv::Size(), scale, scale, cv::INTER_AREA);
        int smallest = 0, largest = 0;
        check_band(band, std::max(check_.cols, check_.rows), &smallest, &largest);
        ovx_face::FaceBox found;
        if (largest >= smallest && check_.isContinuous() &&
            cascade_.find_sized(check_.data, check_.cols, check_.rows, smallest, largest, &found)) {
            // A face where the cascade sees one must be the face the landmarks sit on: same
            // place, about the same size. Landmarks that slid into a wrong but self-consistent
            // shape fail here, whatever pose they claim.
            found = {static_cast<float>(region.x + found.cx / scale), static_cast<float>(region.y + found.cy / scale),
                     static_cast<float>(found.w / scale), static_cast<float>(found.h / scale)};
            const Box expected = from_cascade(found);
            const bool same = std::hypot(expected.centre_x() - box_.centre_x(), expected.centre_y() - box_.centre_y()) <
                                  kCheckShift * side &&
                              std::fabs(expected.width() - box_.width()) < kCheckSize * side;
            (same ? check_agreed_ : check_disagreed_) = true;
        }
    }
    if (band + 1 < kCheckEvery)
        return true;
    if (check_agreed_) {
        failed_checks_ = 0;
        return true;
    }
    if (check_disagreed_)
        return false; // a face elsewhere or of another size, none where the landmarks are
    // The learnt texture matched where the landmarks are: the face is there, whatever the
    // cascade missed (it misses faces in a lamp's light to one side).
    if (evidence_.matched && evidence_.outliers <= kTrustOutliers)
        return true;
    // The frontal cascade misses turned faces: a miss counts only for a face that looks into the
    // camera, and only repeated misses mean the landmarks are on something else.
    double yaw = 0, pitch = 0, roll = 0;
    angles_of(pose_.rotation(), &yaw, &pitch, &roll);
    if (std::fabs(yaw) > kCheckYaw || std::fabs(pitch) > kCheckPitch || std::fabs(roll) > kCheckRoll)
        return true;
    return ++failed_checks_ < kCheckMisses;
}

void LandmarkTracker::check_band(unsigned band, int side, int* smallest, int* largest) const {
    // The window sizes the cascade tries (its 24 pixels grown in steps of 10 %) within those the
    // check accepts; a window of size s costs about (side * 24 / s - 24)^2 places. The bands
    // split them in order into kCheckEvery parts of about equal cost.
    const double face = kCheckSpan / 0.82; // the cascade's face is wider than the landmarks' box
    const double lo = face * (1.0 - kCheckSize), hi = face * (1.0 + kCheckSize);
    std::array<int, 32> sizes{};
    std::array<double, 32> cost{};
    std::size_t n = 0;
    double total = 0.0;
    for (double f = 1.0; n < sizes.size(); f *= 1.1) {
        const int s = static_cast<int>(std::lround(24.0 * f));
        if (s > hi || s > side)
            break;
        if (s < lo)
            continue;
        const double places = std::max(0.0, side * 24.0 / s - 24.0);
        sizes[n] = s;
        cost[n] = places * places + 1.0;
        total += cost[n];
        ++n;
    }
    *smallest = 1;
    *largest = 0;
    double before = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The band of a size is where the middle of its cost falls.
        const unsigned b = std::min(kCheckEvery - 1, static_cast<unsigned>((before + cost[i] / 2) / total * kCheckEvery));
        before += cost[i];
        if (b != band)
            continue;
        if (*largest < *smallest)
            *smallest = sizes[i];
        *largest = sizes[i];
    }
}

void LandmarkTracker::steady() {
    // A still face's pose wavers with the camera's noise by a tenth of a degree on a face of
    // little contrast: while the face's box stays put and the pose is within a small step of
    // the last one, it moves half the way there only.
    const cv::Matx33d& last_r = past_r_[0];
    const cv::Vec3d& last_t = past_t_[0];
    cv::Vec3d turn;
    cv::Rodrigues(last_r.t() * pose_.rotation(), turn);
    if (cv::norm(turn) * 180.0 / CV_PI > kSteadyDeg || cv::norm(pose_.translation() - last_t) > kSteadyMm)
        return;
    cv::Matx33d half;
    cv::Rodrigues(cv::Vec3d(turn * kSteadyShare), half);
    pose_.set_pose(last_r * half, last_t + kSteadyShare * (pose_.translation() - last_t));
}

void LandmarkTracker::weigh(int w, int h, bool matched) {
    Evidence& e = evidence_;
    const cv::Matx33d& r = pose_.rotation();
    const cv::Vec3d& t = pose_.translation();
    const double eyes = std::max(eye_distance(shape_), 1.0);
    e.fit_share = pose_.rms_error() / eyes;
    angles_of(r, &e.yaw, &e.pitch, &e.roll);
    // The face's points as the pose puts them, jaw too: landmarks the predictor places inside
    // the frame may belong to a face that is partly out of it.
    const Pinhole cam = pose_.camera();
    double margin = std::numeric_limits<double>::infinity();
    auto edge = [&](const cv::Vec3d& p) {
        const cv::Vec3d c = r * p + t;
        if (!(c[2] > 0.0)) {
            margin = -1.0;
            return;
        }
        const double u = cam.cx + cam.focal * c[0] / c[2], v = cam.cy + cam.focal * c[1] / c[2];
        margin = std::min({margin, u, v, (w - 1) - u, (h - 1) - v});
    };
    for (const Point3& p : face_)
        edge({p.x, p.y, p.z});
    e.margin = margin / eyes;
    const FaceTemplate::Match& m = template_.last_match();
    e.matched = matched;
    e.settled = m.tried && m.settled;
    e.outliers = m.tried ? m.outliers : 0.0;
    e.detail_refused = matched && m.detail_refused;
    // The motion of the last two frames, continued.
    e.jump_deg = 0.0;
    e.jump_mm = 0.0;
    if (past_ >= 1) {
        cv::Matx33d pr = past_r_[0];
        cv::Vec3d pt = past_t_[0];
        if (past_ >= 2) {
            pr = (past_r_[0] * past_r_[1].t()) * past_r_[0];
            pt = past_t_[0] + (past_t_[0] - past_t_[1]);
        }
        cv::Vec3d turn;
        cv::Rodrigues(r * pr.t(), turn);
        e.jump_deg = cv::norm(turn) * 180.0 / CV_PI;
        e.jump_mm = cv::norm(t - pt);
    }
    past_r_[1] = past_r_[0];
    past_t_[1] = past_t_[0];
    past_r_[0] = r;
    past_t_[0] = t;
    past_ = std::min(past_ + 1, 2u);
    e.missed_checks = failed_checks_;
    const bool textured = template_.ready();
    double c = trust_of(e, textured);
    // A face just found, or one whose evidence failed, is trusted again only after a short run
    // of frames that continue each other's motion (and match the texture, once learnt): a face
    // coming back into view, or landmarks that slid onto a hand, give poses that wander.
    if (e.since_found == 0 || c < kDoubted) {
        e.doubted = true;
        e.agreeing = 0;
    } else if (e.doubted) {
        // The learnt texture matched where the landmarks put the face vouches for the pose as
        // the motion cannot (a head turns back within a frame or two); without it the poses
        // must continue each other's motion closely.
        const bool agrees = textured ? e.matched && e.outliers <= kTrustOutliers && e.jump_deg <= kTrustJumpDeg &&
                                           e.jump_mm <= kTrustJumpMm
                                     : e.jump_deg <= kAgreeDeg && e.jump_mm <= kAgreeMm;
        e.agreeing = agrees ? e.agreeing + 1 : 0;
        e.doubted = e.agreeing < (textured ? kAgreeTextured : kAgreeFrames);
    }
    if (e.doubted)
        c = std::min(c, kDoubted * 0.5);
    refuted_ = textured && !e.matched && e.outliers > kTrustOutliers ? refuted_ + 1 : 0;
    confidence_ = static_cast<float>(c);
    ++e.since_found;
}

void LandmarkTracker::remember(const uint8_t* grey, int w, int h) {
    previous_.create(h, w, CV_8UC1); // allocates only when the frame size changes
    std::memcpy(previous_.data, grey, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
}

void LandmarkTracker::take_template() {
    // At the pose of the mean of the shapes learnt from: the face was still while it was learnt,
    // and that mean is steadier than the last frame's landmarks (whose pose the face's texture
    // has followed since the first frame, within their noise).
    cv::Matx33d r;
    cv::Vec3d t;
    if (learning_frame_.empty() || !pose_.pose_of(pose_.learnt_shapes() > 0 ? pose_.learnt_shape() : learning_shape_, &r, &t) ||
        !template_.build(learning_frame_.data, learning_frame_.cols, learning_frame_.rows,
                         pose_.rigid_face(), r, t, pose_.camera()))
        template_.clear();
}

void LandmarkTracker::take_texture_only() {
    double yaw = 0, pitch = 0, roll = 0;
    angles_of(pose_.rotation(), &yaw, &pitch, &roll);
    if (!template_.ready() && std::fabs(yaw) <= kLearnYaw && std::fabs(pitch) <= kLearnPitch)
        retake_ = true;
}

void LandmarkTracker::retake_template(const uint8_t* grey, int w, int h) {
    retake_ = false;
    if (!template_.build(grey, w, h, pose_.rigid_face(), pose_.rotation(), pose_.translation(), pose_.camera()))
        template_.clear();
}

void LandmarkTracker::learn_face(const uint8_t* grey, int w, int h) {
    if (!learning_) {
        take_texture_only();
        return;
    }
    if (nod_settled_)
        return;
    if (!learnt_) {
        // Learnt from the first still stretch of a face that looks into the camera, and from
        // nothing after it: a later still face may look anywhere.
        if (!still_) {
            // The face moved before the stretch was over: the texture from the last still frame,
            // at the pose of the shapes learnt (every learnt face looks straight into the
            // camera there, as the first pose did).
            learnt_ = pose_.learnt_shapes() > 0;
            if (learnt_)
                take_template();
            return;
        }
        double yaw = 0, pitch = 0, roll = 0;
        angles_of(pose_.rotation(), &yaw, &pitch, &roll);
        if (pose_.learnt_shapes() == 0 && (std::fabs(yaw) > kLearnYaw || std::fabs(pitch) > kLearnPitch))
            return;
        // The pose of this frame is solved again against the face as now learnt, so the pose
        // handed on always belongs to the face it was measured with.
        if (pose_.learn_face(shape_)) {
            pose_.solve(shape_, true);
            learning_frame_.create(h, w, CV_8UC1);
            std::memcpy(learning_frame_.data, grey, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            learning_shape_ = shape_;
            // The texture from the first frame learnt on: every pose after it, while the face
            // is still being learnt too, is then matched to the same picture, and the first
            // pose handed on is as exact as the later ones.
            retake_ = retake_ || !template_.ready();
        }
        learnt_ = pose_.learnt_shapes() >= kLearnShapes;
        // Taken again with the face as learnt, from this still frame at the pose the texture
        // gives it: the poses go on where they were.
        retake_ = retake_ || learnt_;
        return;
    }
    if (!still_)
        return;
    // The face is learnt; still views turned well away from where it was learnt settle its nod.
    double yaw = 0, pitch = 0, roll = 0;
    angles_of(pose_.rotation(), &yaw, &pitch, &roll);
    const int bin = view_bin(yaw, pitch);
    if (bin < 0 || have_view_[static_cast<std::size_t>(bin)])
        return;
    views_[static_cast<std::size_t>(bin)] = shape_;
    have_view_[static_cast<std::size_t>(bin)] = true;
    if (!(have_view_[0] && have_view_[1] && (have_view_[2] || have_view_[3])))
        return;
    settle_views_.clear();
    for (std::size_t i = 0; i < views_.size(); ++i)
        if (have_view_[i])
            settle_views_.push_back(views_[i]);
    // Views that fit no nodded face tell nothing: others are waited for.
    if (!pose_.find_nod(settle_views_, &nod_)) {
        have_view_ = {};
        nod_ = 0.0;
        return;
    }
    // The views overrule the face's looking into the camera as it was learnt only when they
    // clearly disagree: the predictor's own error leaves a few degrees of doubt.
    nod_settled_ = true;
    if (std::fabs(nod_) >= kTrustedNod && pose_.set_nod(nod_)) {
        pose_.solve(shape_, true);
        take_template();
    } else
        nod_ = 0.0;
}

bool LandmarkTracker::process(const uint8_t* grey, int w, int h, blob_type* blobs) {
    const bool was_tracking = tracking_;
    change_ = Change::none;
    // Landmarks the learnt texture has disagreed with for a while sit on something else (a
    // face partly hidden, a fit stuck beside the face that came back): search afresh.
    // Once a face was refused, the one followed since is given fewer frames: it is often the same
    // face again, the user's being away, and the user's coming back is found sooner.
    const unsigned refused_after = have_refuted_ ? kRefutedAgain : kRefutedFrames;
    if (was_tracking && refuted_ >= refused_after) {
        // Where that face is: the search looks for another one first.
        have_refuted_ = true;
        refuted_age_ = 0;
        refuted_box_ = as_cascade(box_);
    }
    bool ok = was_tracking && refuted_ < refused_after && follow(grey, w, h) && measure(grey, w, h) &&
              confirmed_by_cascade(grey, w, h);
    bool searched = false;
    if (!ok) {
        // Lost or never found: search this very frame, so a fit that slid off a face still in
        // view costs one search and no frame.
        reset();
        searched = true;
        ok = search(grey, w, h) && measure(grey, w, h);
    }
    if (!ok) {
        reset();
        confidence_ = 0.0f;
        evidence_ = {};
        if (was_tracking)
            change_ = Change::lost;
        return false;
    }
    learn_face(grey, w, h);
    bool matched = false;
    if (template_.ready()) {
        // The landmarks' pose, made exact by the face's texture where that matches near it.
        cv::Matx33d r = pose_.rotation();
        cv::Vec3d t = pose_.translation();
        matched = template_.align(grey, w, h, &r, &t);
        evidence_.moved_deg = 0.0;
        evidence_.moved_mm = 0.0;
        if (matched) {
            cv::Vec3d turn;
            cv::Rodrigues(r * pose_.rotation().t(), turn);
            evidence_.moved_deg = cv::norm(turn) * 180.0 / CV_PI;
            evidence_.moved_mm = cv::norm(t - pose_.translation());
            pose_.set_pose(r, t);
        }
    }
    if (still_ && was_tracking && past_ > 0)
        steady();
    if (retake_)
        retake_template(grey, w, h);
    if (searched)
        evidence_.since_found = 0;
    weigh(w, h, matched);
    if (confidence_ >= kDoubted) {
        have_trusted_ = true;
        trusted_box_ = as_cascade(box_);
    }
    // A face the texture vouches for again, or a while after: the refused one may be searched.
    if (have_refuted_ && (confidence_ >= kDoubted || ++refuted_age_ > kRefutedKept))
        have_refuted_ = false;
    remember(grey, w, h);
    tracking_ = true;
    have_pose_ = true;
    if (!was_tracking) {
        change_ = Change::found;
        frames_since_check_ = 0;
        failed_checks_ = 0;
    }
    pose_.cap_blobs(blobs);
    return true;
}

} // namespace ovx_landmarks
