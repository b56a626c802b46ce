// The 68-point face shape predictor of dlib (an ensemble of regression trees), read from dlib's
// model file and evaluated here rather than through dlib's predictor class: that class rounds
// every landmark to whole pixels and allocates on every call, while the pose wants sub-pixel
// landmarks and the frame path allocates nothing. The file is read with dlib's own
// deserialisation, in the one translation unit that includes dlib (it is slow to compile).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/webcam/landmarks/face_model.h"

namespace ovx_landmarks {

struct Point2 {
    float x = 0.0f; // frame pixels: column, line
    float y = 0.0f;
};

using Shape = std::array<Point2, kLandmarks>;

// A face's box in frame pixels, in the framing the predictor was trained on (left, top, right,
// bottom: the unit square of the model's mean shape).
struct Box {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    float centre_x() const { return (left + right) * 0.5f; }
    float centre_y() const { return (top + bottom) * 0.5f; }
};

// How the predictor reads the pixels its trees compare: the nearest one, as the model was trained
// and as dlib evaluates it, or interpolated between the four around, so that landmarks move
// smoothly with a face that moves by a fraction of a pixel instead of in steps.
enum class Sampling { nearest, bilinear };

class LandmarkFit {
  public:
    void set_sampling(Sampling s) { sampling_ = s; }
    // Reads a 68-point shape predictor file; false with the reason in *error.
    bool load(const std::string& file, std::string* error);
    bool loaded() const { return !stages_.empty(); }
    // The 68 points of the face in box, on the w x h grey image (rows of w bytes).
    void fit(const uint8_t* grey, int w, int h, const Box& box, Shape* out);
    // The box the predictor would want for a face with these landmarks: where the mean shape
    // lies when it is moved and scaled onto them.
    Box box_of(const Shape& shape) const;
    // The model's mean shape: 68 points in the box's unit square, x right, y down, interleaved.
    const float* mean_shape() const { return mean_.data(); }

  private:
    struct Stage {
        std::size_t first_tree = 0;
        std::size_t trees = 0;
        std::vector<uint32_t> anchor; // per feature pixel: the landmark it is placed from
        std::vector<float> dx;        // and its offset in the mean shape's frame
        std::vector<float> dy;
    };
    struct Tree {
        std::size_t first_split = 0;
        std::size_t splits = 0;
        std::size_t first_leaf = 0; // index into leaves_, in whole shapes
    };
    struct Split {
        uint32_t a = 0;
        uint32_t b = 0;
        float threshold = 0.0f;
    };

    Sampling sampling_ = Sampling::nearest;
    std::array<float, 2 * kLandmarks> mean_{}; // the model's initial shape, box-normalised
    std::vector<Stage> stages_;
    std::vector<Tree> trees_;
    std::vector<Split> splits_;
    std::vector<float> leaves_; // 2 * kLandmarks floats per leaf
    // Scratch of the fit, sized once at load.
    std::array<float, 2 * kLandmarks> shape_{};
    std::vector<float> features_;
};

} // namespace ovx_landmarks
