// What the window tests share: a private HOME with a configuration, the scripted test camera
// showing a cap at rest (repeated for as long as the test runs), and waits that let the
// window's event loop run until a condition holds, under the shared deadline factor.
#pragma once

#include <QTest>

#include <chrono>
#include <string>

#include "ovix/pose.h"
#include "testing/support/deadline.h"
#include "testing/support/temp_home.h"

namespace ovx_gui_test {

// The head's resting pose in the camera script, and the camera's size.
constexpr double rest_yaw = 15.0;
constexpr unsigned camera_w = 640;
constexpr unsigned camera_h = 480;

struct Blob {
    double x, y;
    unsigned score;
};

// A HOME whose configuration tracks with the test camera (the webcam category's test driver),
// the cap, and a Default profile whose smoothing is off, so a pose is the curve's answer.
class CameraWorld {
  public:
    // frames_before_error: 0 for a camera that runs forever, else it fails after that many.
    explicit CameraWorld(unsigned frames_before_error = 0);
    ~CameraWorld();
    const ovx_test::TempHome& home() const { return home_; }
    // The blobs of the resting frame, as the driver delivers them.
    const Blob* blobs() const { return blobs_; }
    unsigned blob_count() const { return count_; }

  private:
    ovx_test::TempHome home_;
    Blob blobs_[3]{};
    unsigned count_ = 0;
};

// Runs the event loop until done() holds; false when the scaled deadline passed first.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds plain = std::chrono::milliseconds(10000)) {
    return QTest::qWaitFor(done, static_cast<int>(ovx_test::deadline(plain).count()));
}

} // namespace ovx_gui_test
