#include "drivers/webcam/face_tracker.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ovx_face {
namespace {

constexpr double kScaleStep = 1.1;
constexpr int kMinNeighbours = 3;
constexpr int kCascadeWindow = 24; // the frontal-face cascades' smallest face
constexpr float kRegionFactor = 2.0f;

struct Level {
    int full_width;
    int face_px;
};

Level level_of(int optimization_level) {
    if (optimization_level <= 0)
        return {320, 40};
    if (optimization_level == 1)
        return {240, 32};
    return {200, 28};
}

} // namespace

bool FaceTracker::load(const std::string& cascade_file) {
    tracking_ = false;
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

bool FaceTracker::pick(const cv::Rect& region, double scale, FaceBox* raw) const {
    if (found_.empty())
        return false;
    // Nearest to the last face while tracking; else the largest face in the frame.
    auto cost = [&](const cv::Rect& r) {
        const double cx = region.x + (r.x + r.width * 0.5) / scale;
        const double cy = region.y + (r.y + r.height * 0.5) / scale;
        if (!tracking_)
            return -static_cast<double>(r.area());
        return std::hypot(cx - last_raw_.cx, cy - last_raw_.cy);
    };
    const cv::Rect best = *std::min_element(found_.begin(), found_.end(),
                                            [&](const cv::Rect& a, const cv::Rect& b) {
                                                return cost(a) < cost(b);
                                            });
    raw->cx = static_cast<float>(region.x + (best.x + best.width * 0.5) / scale);
    raw->cy = static_cast<float>(region.y + (best.y + best.height * 0.5) / scale);
    raw->w = static_cast<float>(best.width / scale);
    raw->h = static_cast<float>(best.height / scale);
    return true;
}

bool FaceTracker::search_region(const cv::Mat& frame, FaceBox* raw) {
    const float side = std::max(last_raw_.w, last_raw_.h) * kRegionFactor;
    const cv::Rect wanted(static_cast<int>(std::lround(last_raw_.cx - side / 2)),
                          static_cast<int>(std::lround(last_raw_.cy - side / 2)),
                          static_cast<int>(std::lround(side)), static_cast<int>(std::lround(side)));
    const cv::Rect region = wanted & cv::Rect(0, 0, frame.cols, frame.rows);
    const double scale = std::min(1.0, tracked_face_px_ / static_cast<double>(last_raw_.w));
    const int min_face = std::max(kCascadeWindow, static_cast<int>(tracked_face_px_ * 0.6));
    const int max_face = static_cast<int>(std::ceil(last_raw_.w * scale * 1.6));
    const cv::Size scaled_size(static_cast<int>(region.width * scale),
                               static_cast<int>(region.height * scale));
    if (scaled_size.width < min_face || scaled_size.height < min_face || max_face < min_face)
        return false;
    cv::resize(frame(region), scaled_, scaled_size, 0, 0, cv::INTER_LINEAR);
    cascade_.detectMultiScale(scaled_, found_, kScaleStep, kMinNeighbours, 0,
                              cv::Size(min_face, min_face), cv::Size(max_face, max_face));
    return pick(region, scale, raw);
}

bool FaceTracker::search_whole(const cv::Mat& frame, FaceBox* raw) {
    const double scale = std::min(1.0, full_width_ / static_cast<double>(frame.cols));
    const cv::Size scaled_size(static_cast<int>(frame.cols * scale),
                               static_cast<int>(frame.rows * scale));
    if (scaled_size.width < kCascadeWindow || scaled_size.height < kCascadeWindow)
        return false;
    cv::resize(frame, scaled_, scaled_size, 0, 0, cv::INTER_AREA);
    cascade_.detectMultiScale(scaled_, found_, kScaleStep, kMinNeighbours, 0,
                              cv::Size(kCascadeWindow, kCascadeWindow));
    return pick(cv::Rect(0, 0, frame.cols, frame.rows), scale, raw);
}

bool FaceTracker::detect(const uint8_t* grey, int w, int h, FaceBox* box) {
    if (cascade_.empty() || grey == nullptr || w <= 0 || h <= 0)
        return false;
    // A header over the caller's pixels: no copy.
    const cv::Mat frame(h, w, CV_8UC1, const_cast<uint8_t*>(grey));
    FaceBox raw;
    const bool was_tracking = tracking_;
    bool found = tracking_ && search_region(frame, &raw);
    if (!found) {
        tracking_ = false;
        found = search_whole(frame, &raw);
    }
    tracking_ = found;
    if (!found)
        return false;
    last_raw_ = raw;
    if (was_tracking) {
        const float keep = smoothing_;
        smoothed_.cx = keep * smoothed_.cx + (1 - keep) * raw.cx;
        smoothed_.cy = keep * smoothed_.cy + (1 - keep) * raw.cy;
        smoothed_.w = keep * smoothed_.w + (1 - keep) * raw.w;
        smoothed_.h = keep * smoothed_.h + (1 - keep) * raw.h;
    } else {
        smoothed_ = raw; // a face found anew starts the filter afresh
    }
    *box = smoothed_;
    return true;
}

} // namespace ovx_face
