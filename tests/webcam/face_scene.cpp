#include "tests/webcam/face_scene.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace wc_test {

FacePhoto::FacePhoto(int side) {
    const cv::Mat grey = cv::imread(OVIX_FACE_PHOTO, cv::IMREAD_GRAYSCALE);
    if (!grey.empty())
        cv::resize(grey, photo_, cv::Size(side, side), 0, 0, cv::INTER_AREA);
}

void FacePhoto::render(const FacePlacement& p, int w, int h, uint8_t* out) const {
    cv::Mat frame(h, w, CV_8UC1, out);
    frame.setTo(cv::Scalar(110));
    if (!p.shown || photo_.empty())
        return;
    cv::Mat scaled;
    cv::resize(photo_, scaled, cv::Size(), p.scale, p.scale, cv::INTER_LINEAR);
    const cv::Rect wanted(p.x, p.y, scaled.cols, scaled.rows);
    const cv::Rect visible = wanted & cv::Rect(0, 0, w, h);
    if (visible.empty())
        return;
    scaled(cv::Rect(visible.x - p.x, visible.y - p.y, visible.width, visible.height))
        .copyTo(frame(visible));
}

std::vector<uint8_t> FacePhoto::render(const FacePlacement& p, int w, int h) const {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    render(p, w, h, out.data());
    return out;
}

} // namespace wc_test
