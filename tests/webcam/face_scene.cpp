/*
 * Builds 8-bit grey test frames by pasting a scaled photograph onto a flat background. The render
 * methods wrap the caller's buffer in a cv::Mat without copying, fill it with level 110 and let
 * draw paste into it. Noise is a separate last step, because a render overwrites the whole buffer.
 */
#include "tests/webcam/face_scene.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace wc_test {

FacePhoto::FacePhoto(int side) {
    const cv::Mat grey = cv::imread(OVIX_FACE_PHOTO, cv::IMREAD_GRAYSCALE);
    if (!grey.empty())
        cv::resize(grey, photo_, cv::Size(side, side), 0, 0, cv::INTER_AREA);
}

void FacePhoto::draw(const FacePlacement& p, cv::Mat& frame) const {
    if (!p.shown || photo_.empty())
        return;
    cv::Mat scaled;
    cv::resize(photo_, scaled, cv::Size(), p.scale, p.scale, cv::INTER_LINEAR);
    const cv::Rect wanted(p.x, p.y, scaled.cols, scaled.rows);
    const cv::Rect visible = wanted & cv::Rect(0, 0, frame.cols, frame.rows);
    if (visible.empty())
        return;
    // Shifts the visible part back into photo coordinates: at p.x = -40 the copy starts at photo
    // column 40 and frame column 0.
    scaled(cv::Rect(visible.x - p.x, visible.y - p.y, visible.width, visible.height)).copyTo(frame(visible));
}

void FacePhoto::render(const FacePlacement& p, int w, int h, uint8_t* out) const {
    cv::Mat frame(h, w, CV_8UC1, out);
    frame.setTo(cv::Scalar(110));
    draw(p, frame);
}

void FacePhoto::render_all(const std::vector<FacePlacement>& ps, int w, int h, uint8_t* out) const {
    cv::Mat frame(h, w, CV_8UC1, out);
    frame.setTo(cv::Scalar(110));
    for (const FacePlacement& p : ps)
        draw(p, frame);
}

void add_sensor_noise(uint8_t* grey, int w, int h, unsigned seed, float sigma) {
    cv::Mat frame(h, w, CV_8UC1, grey);
    // Signed 16 bits hold negative noise; in 8 bits it would clip to 0 and brighten the frame.
    cv::Mat noise(h, w, CV_16SC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat sum;
    frame.convertTo(sum, CV_16SC1);
    sum += noise;
    sum.convertTo(frame, CV_8UC1); // saturating
}

std::vector<uint8_t> FacePhoto::render(const FacePlacement& p, int w, int h) const {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    render(p, w, h, out.data());
    return out;
}

} // namespace wc_test
