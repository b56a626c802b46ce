// Frames of a real face photograph (astronaut.png of scikit-image) placed at chosen offsets on
// a grey background, as a webcam in front of a moving user would see it.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace wc_test {

struct FacePlacement {
    int x = 0;          // column of the photo's left edge
    int y = 0;          // line of its top edge
    double scale = 1.0; // of the photo's base size
    bool shown = true;  // false: background only, the face is gone
};

class FacePhoto {
  public:
    // The photograph in grey at `side` pixels square; empty() when it cannot be read.
    explicit FacePhoto(int side = 320);
    bool empty() const { return photo_.empty(); }
    // Draws the frame into out (w x h bytes).
    void render(const FacePlacement& p, int w, int h, uint8_t* out) const;
    std::vector<uint8_t> render(const FacePlacement& p, int w = 640, int h = 480) const;
    // Draws each shown placement in turn onto the background: later ones cover earlier ones.
    void render_all(const std::vector<FacePlacement>& ps, int w, int h, uint8_t* out) const;

  private:
    void draw(const FacePlacement& p, cv::Mat& frame) const;
    cv::Mat photo_;
};

// A webcam's sensor noise: Gaussian, sigma grey levels, the same for the same seed.
void add_sensor_noise(uint8_t* grey, int w, int h, unsigned seed, float sigma);

} // namespace wc_test
