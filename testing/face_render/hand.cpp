#include "testing/face_render/hand.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ovx_face_render {
namespace {

// The mottle of skin: smooth random variation of a few grey levels, the same every frame so
// the hand does not flicker.
const cv::Mat& mottle() {
    static const cv::Mat m = [] {
        cv::Mat noise(256, 256, CV_32FC1);
        cv::RNG rng(7);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
        cv::GaussianBlur(noise, noise, cv::Size(0, 0), 4.0);
        cv::normalize(noise, noise, -1.0, 1.0, cv::NORM_MINMAX);
        return noise;
    }();
    return m;
}

} // namespace

void draw_hand(const Hand& hand, int w, int h, uint8_t* frame) {
    cv::Mat img(h, w, CV_8UC1, frame);
    // The hand's own frame: u along the fingers, v across them.
    const double a = hand.angle * M_PI / 180.0;
    const cv::Point2f u(static_cast<float>(std::cos(a)), static_cast<float>(-std::sin(a)));
    const cv::Point2f v(-u.y, u.x);
    const float s = hand.size;
    auto at = [&](float along, float across) { return hand.palm + along * s * u + across * s * v; };
    // The coverage, drawn 4 times finer (sub-pixel edges), then softened.
    constexpr int kShift = 2;
    constexpr float kScale = 1 << kShift;
    auto fixed = [&](cv::Point2f p) {
        return cv::Point(static_cast<int>(std::lround(p.x * kScale)), static_cast<int>(std::lround(p.y * kScale)));
    };
    cv::Mat cover(h, w, CV_8UC1, cv::Scalar(0));
    const cv::Point palm[] = {fixed(at(-0.55f, -0.5f)), fixed(at(0.35f, -0.5f)), fixed(at(0.35f, 0.5f)),
                              fixed(at(-0.55f, 0.45f))};
    cv::fillConvexPoly(cover, palm, 4, cv::Scalar(255), cv::LINE_AA, kShift);
    cv::ellipse(cover, fixed(at(-0.5f, 0.0f)), cv::Size(static_cast<int>(0.2f * s * kScale), static_cast<int>(0.48f * s * kScale)),
                -hand.angle, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_AA, kShift);
    // Fingers: their roots across the palm's top, lengths of a real hand's, slightly spread.
    const float across[] = {-0.375f, -0.125f, 0.125f, 0.375f};
    const float length[] = {0.75f, 0.9f, 0.85f, 0.65f};
    const float spread[] = {-0.08f, -0.03f, 0.03f, 0.08f};
    const int finger = std::max(1, static_cast<int>(std::lround(0.22f * s)));
    // The shadows between the fingers.
    cv::Mat crease(h, w, CV_8UC1, cv::Scalar(0));
    const int line = std::max(1, static_cast<int>(std::lround(0.05f * s)));
    for (int f = 0; f < 4; ++f) {
        const cv::Point2f root = at(0.3f, across[f]);
        const cv::Point2f tip = root + length[f] * s * (u + spread[f] * v);
        cv::line(cover, fixed(root), fixed(tip), cv::Scalar(255), finger, cv::LINE_AA, kShift);
        if (f > 0) {
            const cv::Point2f gap = at(0.3f, 0.5f * (across[f] + across[f - 1]));
            cv::line(crease, fixed(gap), fixed(gap + 0.55f * s * u), cv::Scalar(255), line, cv::LINE_AA, kShift);
        }
    }
    // The thumb, out from the palm's side and bent towards the fingers.
    const cv::Point2f thumb_root = at(-0.3f, 0.45f);
    const cv::Point2f thumb_tip = thumb_root + 0.6f * s * (0.6f * u + 0.8f * v);
    cv::line(cover, fixed(thumb_root), fixed(thumb_tip), cv::Scalar(255), std::max(1, static_cast<int>(0.26f * s)),
             cv::LINE_AA, kShift);
    cv::Mat alpha, shadow;
    cover.convertTo(alpha, CV_32FC1, 1.0 / 255.0);
    crease.convertTo(shadow, CV_32FC1, 1.0 / 255.0);
    cv::GaussianBlur(shadow, shadow, cv::Size(0, 0), std::max(0.8, 0.03 * s));
    if (hand.soft_edge > 0)
        cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), hand.soft_edge);
    const cv::Mat& m = mottle();
    for (int y = 0; y < h; ++y) {
        const float* al = alpha.ptr<float>(y);
        const float* sh = shadow.ptr<float>(y);
        uint8_t* px = img.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            if (al[x] <= 0.002f)
                continue;
            // Rounded across its width: brightest along the middle, darker towards the sides.
            const cv::Point2f d = cv::Point2f(static_cast<float>(x), static_cast<float>(y)) - hand.palm;
            const float c = (d.x * v.x + d.y * v.y) / s;
            const float shade = (1.0f - 0.3f * std::min(1.0f, c * c * 2.5f) + 0.08f * c) * (1.0f - 0.3f * sh[x]);
            const float skin = hand.tone * shade + 7.0f * m.at<float>(y & 255, x & 255);
            const float out = px[x] * (1.0f - al[x]) + skin * al[x];
            px[x] = static_cast<uint8_t>(std::clamp(out + 0.5f, 0.0f, 255.0f));
        }
    }
}

} // namespace ovx_face_render
