#include "drivers/webcam/face_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace ovx_face {
namespace {

constexpr double kWholeScaleStep = 1.1;
// Window sizes in 10 % steps, as OpenCV's default: steps of 5 % steadied a still face's size
// somewhat more (a depth spread of 30 against 49 units) but cost 70 % more time per frame.
constexpr double kTrackedScaleStep = 1.1;
// The size is the depth cue, and a still face's box still wavers by a window step on a noisy
// camera: the size keeps at least this share of the previous box (a lag of about a frame),
// whatever the position's smoothing.
constexpr float kMinSizeSmoothing = 0.5f;
constexpr int kMinNeighbours = 3;
constexpr int kSizedMinNeighbours = 2;
// The tracked search scans every pixel at each size, so a face is carried by dozens of windows
// there (about 40 for the test photograph) and a false box by a few: it asks for more.
constexpr int kTrackedMinNeighbours = 10;
constexpr int kCascadeWindow = 24; // the frontal-face cascades' smallest face
constexpr float kRegionFactor = 2.0f;
// The tracked region's contrast evening when the face is missed there: a clip of 2 and 4 x 4
// tiles (about half a face each) brought back a side-lit face without finding the one beside it.
constexpr double kEqualiseClip = 2.0;
constexpr int kEqualiseTiles = 4;
// The whole frame's, in tiles of about a face at the reduced scale.
constexpr int kWholeEqualiseTiles = 8;
// The region may be enlarged for a small face, up to this factor.
constexpr double kMaxUpscale = 2.0;
// Sizes, relative to the track's, that the tracked search looks for.
constexpr double kTrackedMinRatio = 0.75;
constexpr double kTrackedMaxRatio = 1.4;
// Tracked frames between checks against a search of the whole frame (about a second at 30 Hz):
// often enough to leave a false box soon, rare enough to cost little on average.
constexpr int kCheckPeriod = 30;
// A check that finds the tracked face this much larger or smaller restarts the track on it.
constexpr double kCheckSizeChange = 1.25;
// The track's size follows the smoothed box once it differs by more than this share.
constexpr float kTrackSizeDrift = 0.1f;
// Frames a missed face is remembered; meanwhile the whole frame only offers faces of its size.
constexpr int kMissesKept = 5;
constexpr double kSameSizeAfterMiss = 1.4;
// How far (in track sizes) a face missed in its region may be found in the whole frame and
// still be the tracked one: a head does not move its own width between two frames, and the face
// of someone beside, some 1.5 widths away, is not the user's turned out of its region.
constexpr double kMissReach = 1.0;
constexpr double kSameSizeTracked = 1.45;
// Weight of the size mismatch (log of the ratio) against the distance in track sizes.
constexpr double kSizeWeight = 3.0;
// The user's face is the one followed first, for at least this many frames. When the track
// jumps to a face elsewhere (the user has left, another face is beside), it follows another
// face: the whole frame is then searched every frame (as while a face is lost), and a face
// about the user's size within kUserReach of its sides of where the user's was last is taken
// as the user come back. A face followed for kOtherBecomesUser frames becomes the user's
// (someone else sat down).
constexpr int kUserFrames = 8;
constexpr int kCheckPeriodOnOther = 1;
constexpr double kUserReach = 1.5;
constexpr double kUserSize = 1.4;
// How far (in face widths) from where the caller last saw the user's face a face found only with
// the contrast evened out may be: the user's face comes back where it left, and the evened
// frame shows a lit face beside it (some 1.5 widths away) as readily as the user's.
constexpr double kLookNearReach = 1.0;
constexpr int kOtherBecomesUser = 300;
// A new track is trusted after this many frames (the pipeline waits for an agreeing run too).
constexpr int kFreshFrames = 2;

struct Level {
    int full_width;
    int face_px;
};

// OpenCV scans every pixel for windows of more than twice the cascade's 24 pixels and every
// second pixel below; a tracked face scaled to 40 pixels fell in the sparse scan and was missed
// on about a quarter of natural frames. The tracked sizes lie clearly above 48 pixels.
Level level_of(int optimization_level) {
    if (optimization_level <= 0)
        return {320, 64};
    if (optimization_level == 1)
        return {240, 56};
    return {200, 52};
}

double size_ratio(double a, double b) { return a > b ? a / b : b / a; }

// Two boxes on the same face.
bool near(const ovx_face::FaceBox& a, const ovx_face::FaceBox& b) {
    return std::fabs(a.cx - b.cx) < a.w / 2 && std::fabs(a.cy - b.cy) < a.h / 2;
}

} // namespace

bool FaceTracker::load(const std::string& cascade_file) {
    reset();
    try {
        return cascade_.load(cascade_file) && !cascade_.empty();
    } catch (const cv::Exception&) {
        return false; // a malformed file makes OpenCV throw rather than answer false
    }
}

void FaceTracker::configure(const TrackerSettings& settings) {
    const Level level = level_of(settings.optimization_level);
    full_width_ = level.full_width;
    tracked_face_px_ = level.face_px;
    smoothing_ = std::isfinite(settings.smoothing) ? std::clamp(settings.smoothing, 0.0f, 0.95f)
                                                   : 0.0f;
}

void FaceTracker::reset() {
    tracking_ = false;
    have_track_ = false;
    misses_ = 0;
}

double FaceTracker::continuity_cost(const FaceBox& b) const {
    const double distance = std::hypot(b.cx - last_raw_.cx, b.cy - last_raw_.cy) / track_size_;
    return distance + kSizeWeight * std::fabs(std::log(b.w / track_size_));
}

int FaceTracker::strongest() const {
    int s = 0;
    for (const Candidate& c : candidates_)
        s = std::max(s, c.strength);
    return s;
}

// Of the detections about as strong as the best (a false box is carried by few windows) and of
// about the track's size, the nearest to the track.
bool FaceTracker::pick_continuing(FaceBox* raw, double max_size_ratio, double reach) const {
    const int best_strength = strongest();
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates_) {
        if (size_ratio(c.box.w, track_size_) > max_size_ratio || c.strength * 2 < best_strength ||
            std::hypot(c.box.cx - last_raw_.cx, c.box.cy - last_raw_.cy) > reach * track_size_)
            continue;
        if (best == nullptr || continuity_cost(c.box) < continuity_cost(best->box))
            best = &c;
    }
    if (best != nullptr)
        *raw = best->box;
    return best != nullptr;
}

// The largest face is the user's, nearest the camera; but only among detections carried by
// about as many windows as the best, since a false box is often larger than the face beside it.
bool FaceTracker::pick_largest(FaceBox* raw) const {
    const int best_strength = strongest();
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates_) {
        if (c.strength * 2 < best_strength)
            continue;
        if (best == nullptr || c.box.w > best->box.w)
            best = &c;
    }
    if (best != nullptr)
        *raw = best->box;
    return best != nullptr;
}

bool FaceTracker::search_region(const cv::Mat& frame, double min_ratio, double max_ratio, double step) {
    candidates_.clear();
    const float side = track_size_ * kRegionFactor;
    const cv::Rect wanted(static_cast<int>(std::lround(last_raw_.cx - side / 2)),
                          static_cast<int>(std::lround(last_raw_.cy - side / 2)),
                          static_cast<int>(std::lround(side)), static_cast<int>(std::lround(side)));
    const cv::Rect region = wanted & cv::Rect(0, 0, frame.cols, frame.rows);
    const double scale = std::min(kMaxUpscale, tracked_face_px_ / static_cast<double>(track_size_));
    const double face = track_size_ * scale;
    const int min_face = std::max(kCascadeWindow, static_cast<int>(face * min_ratio));
    const int max_face = static_cast<int>(std::ceil(face * max_ratio));
    const cv::Size scaled_size(static_cast<int>(region.width * scale), static_cast<int>(region.height * scale));
    if (scaled_size.width < min_face || scaled_size.height < min_face || max_face < min_face)
        return false;
    cv::resize(frame(region), scaled_, scaled_size, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cascade_.detectMultiScale(scaled_, found_, strengths_, step, kTrackedMinNeighbours, 0, cv::Size(min_face, min_face),
                              cv::Size(max_face, max_face));
    if (found_.empty()) {
        // A lamp to one side leaves half the face too dark for the cascade's contrasts: the
        // region's local contrast evened out shows it again. Only on a miss, so a face the
        // cascade sees keeps the box (and the size cue) it always had.
        if (equaliser_.empty())
            equaliser_ = cv::createCLAHE(kEqualiseClip, cv::Size(kEqualiseTiles, kEqualiseTiles));
        equaliser_->apply(scaled_, scaled_);
        cascade_.detectMultiScale(scaled_, found_, strengths_, step, kTrackedMinNeighbours, 0,
                                  cv::Size(min_face, min_face), cv::Size(max_face, max_face));
    }
    for (size_t i = 0; i < found_.size(); ++i) {
        const cv::Rect& r = found_[i];
        Candidate c;
        c.box = {static_cast<float>(region.x + (r.x + r.width * 0.5) / scale),
                 static_cast<float>(region.y + (r.y + r.height * 0.5) / scale), static_cast<float>(r.width / scale),
                 static_cast<float>(r.height / scale)};
        c.strength = i < strengths_.size() ? strengths_[i] : 0;
        candidates_.push_back(c);
    }
    return !candidates_.empty();
}

bool FaceTracker::search_whole(const cv::Mat& frame) {
    candidates_.clear();
    ++whole_searches_;
    const double scale = std::min(1.0, full_width_ / static_cast<double>(frame.cols));
    const cv::Size scaled_size(static_cast<int>(frame.cols * scale), static_cast<int>(frame.rows * scale));
    if (scaled_size.width < kCascadeWindow || scaled_size.height < kCascadeWindow)
        return false;
    cv::resize(frame, scaled_, scaled_size, 0, 0, cv::INTER_AREA);
    add_whole_candidates(scale, nullptr);
    if (have_look_near_ && only_passed_over()) {
        // No face but the one passed over: a face half in a lamp's shadow may be there all the
        // same, shown by the frame's local contrast evened out.
        if (whole_equaliser_.empty())
            whole_equaliser_ = cv::createCLAHE(kEqualiseClip, cv::Size(kWholeEqualiseTiles, kWholeEqualiseTiles));
        whole_equaliser_->apply(scaled_, scaled_);
        add_whole_candidates(scale, &look_near_);
    }
    return !candidates_.empty();
}

void FaceTracker::add_whole_candidates(double scale, const FaceBox* near_to) {
    cascade_.detectMultiScale(scaled_, found_, strengths_, kWholeScaleStep, kMinNeighbours, 0,
                              cv::Size(kCascadeWindow, kCascadeWindow));
    const std::size_t before = candidates_.size();
    for (size_t i = 0; i < found_.size(); ++i) {
        const cv::Rect& r = found_[i];
        Candidate c;
        c.box = {static_cast<float>((r.x + r.width * 0.5) / scale), static_cast<float>((r.y + r.height * 0.5) / scale),
                 static_cast<float>(r.width / scale), static_cast<float>(r.height / scale)};
        c.strength = i < strengths_.size() ? strengths_[i] : 0;
        // A face found before (on the frame as it is) keeps its box.
        bool known = false;
        for (std::size_t k = 0; k < before; ++k)
            known = known || near(candidates_[k].box, c.box);
        const bool in_reach = near_to == nullptr || (std::hypot(c.box.cx - near_to->cx, c.box.cy - near_to->cy) <
                                                         kLookNearReach * near_to->w &&
                                                     size_ratio(c.box.w, near_to->w) < kUserSize);
        if (!known && in_reach)
            candidates_.push_back(c);
    }
}

bool FaceTracker::only_passed_over() const {
    for (const Candidate& c : candidates_)
        if (!have_passed_over_ || !near(passed_over_, c.box))
            return false;
    return true;
}

bool FaceTracker::near_user(const FaceBox& b) const {
    return std::hypot(b.cx - user_box_.cx, b.cy - user_box_.cy) < kUserReach * user_box_.w &&
           size_ratio(b.w, user_box_.w) < kUserSize;
}

float FaceTracker::weigh(const FaceBox& box, int w, int h) const {
    // A face the track just started on or jumped to: the cascade alone cannot tell the user's
    // face that moved from another face, and the pipeline's agreeing run follows.
    if (track_frames_ < kFreshFrames)
        return 0.25f;
    // The box cut by the frame's edge: its middle is not the face's.
    if (box.cx - box.w / 2 < 0 || box.cy - box.h / 2 < 0 || box.cx + box.w / 2 > w || box.cy + box.h / 2 > h)
        return 0.25f;
    return 1.0f;
}

void FaceTracker::start_track(const FaceBox& raw) {
    have_track_ = true;
    track_frames_ = 0;
    on_other_ = have_user_ && !near_user(raw);
    misses_ = 0;
    since_check_ = 0;
    track_size_ = raw.w;
    last_raw_ = raw;
    smoothed_ = raw; // a face found anew starts the filter afresh
}

void FaceTracker::follow(const FaceBox& raw) {
    misses_ = 0;
    ++track_frames_;
    const bool jumped_far = std::hypot(raw.cx - last_raw_.cx, raw.cy - last_raw_.cy) > track_size_;
    if (jumped_far && have_user_) {
        // Onto another face, or back onto the user's.
        on_other_ = !near_user(raw);
        track_frames_ = 0;
    }
    if (on_other_ && track_frames_ >= kOtherBecomesUser)
        on_other_ = false;
    // A face found again after a jump starts the filter afresh rather than trailing behind.
    const bool jumped = std::hypot(raw.cx - last_raw_.cx, raw.cy - last_raw_.cy) > track_size_;
    last_raw_ = raw;
    if (jumped) {
        smoothed_ = raw;
    } else {
        const float keep = smoothing_;
        smoothed_.cx = keep * smoothed_.cx + (1 - keep) * raw.cx;
        smoothed_.cy = keep * smoothed_.cy + (1 - keep) * raw.cy;
        const float keep_size = std::max(smoothing_, kMinSizeSmoothing);
        smoothed_.w = keep_size * smoothed_.w + (1 - keep_size) * raw.w;
        smoothed_.h = keep_size * smoothed_.h + (1 - keep_size) * raw.h;
    }
    if (std::fabs(smoothed_.w / track_size_ - 1.0f) > kTrackSizeDrift)
        track_size_ = smoothed_.w;
    if (!on_other_ && track_frames_ >= kUserFrames) {
        have_user_ = true;
        user_box_ = smoothed_;
    }
}

// The whole frame's candidates (just searched) against the tracked box: when the face the
// track continues is among them and carried by about as many windows as the strongest, the track
// stands (restarted on it if its size has gone wrong). When it is missing or weak the track is
// on a false box, and the face a fresh start would take replaces it.
bool FaceTracker::check_against_whole(const FaceBox& tracked, int frame_width, FaceBox* box) {
    // A face too small for the reduced scale cannot be missing from the whole frame's faces.
    const double smallest_found = kCascadeWindow * 1.25 * frame_width / std::min(frame_width, full_width_);
    if (tracked.w < smallest_found)
        return false;
    const Candidate* same = nullptr;
    for (const Candidate& c : candidates_) {
        const bool covers = std::fabs(c.box.cx - tracked.cx) < c.box.w / 2 && std::fabs(c.box.cy - tracked.cy) < c.box.h / 2;
        if (covers && (same == nullptr || c.strength > same->strength))
            same = &c;
    }
    FaceBox restart;
    // The track follows another face: the user's, back where it was, is taken.
    if (on_other_ && take_user_back(tracked, box))
        return true;
    if (same != nullptr && same->strength * 2 >= strongest()) {
        if (size_ratio(same->box.w, tracked.w) < kCheckSizeChange)
            return false;
        restart = same->box;
    } else if (!pick_largest(&restart)) {
        return false; // the face is too small for the whole-frame search: nothing to compare
    }
    start_track(restart);
    since_check_ = 0;
    tracking_ = true;
    *box = smoothed_;
    return true;
}

bool FaceTracker::take_user_back(const FaceBox& tracked, FaceBox* box) {
    const Candidate* user = nullptr;
    for (const Candidate& c : candidates_)
        if (c.strength * 2 >= strongest() && near_user(c.box) && !near(c.box, tracked) &&
            (user == nullptr || c.strength > user->strength))
            user = &c;
    if (user == nullptr)
        return false;
    start_track(user->box);
    on_other_ = false;
    since_check_ = 0;
    tracking_ = true;
    *box = smoothed_;
    return true;
}

bool FaceTracker::find_sized(const uint8_t* grey, int w, int h, int min_side, int max_side, FaceBox* box) {
    min_side = std::max(min_side, kCascadeWindow);
    if (cascade_.empty() || grey == nullptr || w < min_side || h < min_side || max_side < min_side)
        return false;
    const cv::Mat frame(h, w, CV_8UC1, const_cast<uint8_t*>(grey));
    // A band of one or two window sizes gathers fewer neighbouring detections than a search of
    // all sizes: it asks for fewer.
    cascade_.detectMultiScale(frame, found_, strengths_, kWholeScaleStep, kSizedMinNeighbours, 0,
                              cv::Size(min_side, min_side), cv::Size(max_side, max_side));
    const cv::Rect* best = nullptr;
    double best_distance = 0.0;
    for (const cv::Rect& r : found_) {
        const double d = std::hypot(r.x + r.width * 0.5 - w * 0.5, r.y + r.height * 0.5 - h * 0.5);
        if (best == nullptr || d < best_distance) {
            best = &r;
            best_distance = d;
        }
    }
    if (best == nullptr)
        return false;
    *box = {static_cast<float>(best->x + best->width * 0.5), static_cast<float>(best->y + best->height * 0.5),
            static_cast<float>(best->width), static_cast<float>(best->height)};
    return true;
}

bool FaceTracker::detect(const uint8_t* grey, int w, int h, FaceBox* box) {
    const bool found = find_face(grey, w, h, box);
    confidence_ = found ? weigh(*box, w, h) : 0.0f;
    return found;
}

bool FaceTracker::find_face(const uint8_t* grey, int w, int h, FaceBox* box) {
    tracking_ = false;
    if (cascade_.empty() || grey == nullptr || w <= 0 || h <= 0)
        return false;
    // A header over the caller's pixels: no copy.
    const cv::Mat frame(h, w, CV_8UC1, const_cast<uint8_t*>(grey));
    FaceBox raw;
    bool whole_done = false;
    bool whole_found = false;
    if (have_track_) {
        bool found = search_region(frame, kTrackedMinRatio, kTrackedMaxRatio, kTrackedScaleStep) &&
                     pick_continuing(&raw, kSameSizeTracked, kRegionFactor);
        if (found && ++since_check_ >= (on_other_ ? kCheckPeriodOnOther : kCheckPeriod)) {
            since_check_ = 0;
            whole_done = true;
            whole_found = search_whole(frame);
            if (check_against_whole(raw, frame.cols, box))
                return true;
        }
        if (!found) {
            whole_done = true;
            whole_found = search_whole(frame);
            // The user's face back where it was, while the track follows another face; else the
            // tracked face itself, moved further than its region. Once the user's face is known
            // it is looked for only as far as a head moves: a face of its size further away is
            // someone else's while the user's is missed (turned, in a lamp's light).
            if (whole_found && on_other_ && take_user_back(raw, box))
                return true;
            found = whole_found &&
                    pick_continuing(&raw, kSameSizeAfterMiss,
                                    have_user_ && !on_other_ ? kMissReach : std::numeric_limits<double>::infinity());
        }
        if (found) {
            follow(raw);
            tracking_ = true;
            *box = smoothed_;
            return true;
        }
        if (++misses_ <= kMissesKept)
            return false;
        have_track_ = false; // gone for good: any face may start a new track
    }
    if (!whole_done)
        whole_found = search_whole(frame);
    if (!whole_found || !pick_largest(&raw))
        return false;
    start_track(raw);
    tracking_ = true;
    *box = smoothed_;
    return true;
}

} // namespace ovx_face
