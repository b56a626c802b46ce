// Preloaded with the libv4l2 double (LD_PRELOAD) into the programs of a screenshot run or a
// window test: one webcam, as a user's laptop has it, in the directory OVIX_V4L_DEV_DIR names,
// so the Device page's listing shows a camera on a machine that has none. With
// OVIX_SHOT_FACE=1 its frames show a face (the astronaut of scikit-image rendered as a
// textured mesh, turning slowly), so the window's own tracker runs the real chain from the
// camera to the Live view. Never installed, never linked into a product.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "core/prefs/landmark_prefs.h"
#include "drivers/webcam/landmarks/landmark_tracker.h"
#include "testing/face_render/face_render.h"
#include "testing/fakev4l2/fake_v4l2.h"

namespace {

constexpr unsigned fourcc(const char (&s)[5]) {
    return static_cast<unsigned>(s[0]) | static_cast<unsigned>(s[1]) << 8 | static_cast<unsigned>(s[2]) << 16 |
           static_cast<unsigned>(s[3]) << 24;
}

constexpr uint8_t background = 96;
constexpr double field_of_view = 60.0;

// Made on the first frame, on the thread that dequeues it: only the process that streams
// pays for loading the photograph and the landmark model.
std::unique_ptr<ovx_face_render::FaceMesh> make_mesh() {
    const cv::Mat photo = ovx_face_render::load_grey(OVIX_FACE_PHOTO);
    if (photo.empty())
        return nullptr;
    const cv::Mat head = photo(cv::Rect(110, 0, 240, 260)).clone();
    ovx_landmarks::LandmarkTracker finder;
    std::string error;
    if (!finder.load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error))
        return nullptr;
    reflector_model_type cap{};
    ovx_int_landmark_cap(&cap);
    finder.configure(head.cols, head.rows, field_of_view, cap);
    blob_type blobs[3]{};
    if (!finder.process(head.data, head.cols, head.rows, blobs))
        return nullptr;
    return std::make_unique<ovx_face_render::FaceMesh>(head, finder.shape(), finder.face(),
                                                       ovx_scene::point3{cap.hc[0], cap.hc[1], cap.hc[2]});
}

void render_face(void*, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
    // A camera delivers 30 frames a second, the double as fast as it is asked.
    static auto next = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(next);
    next = std::max(next + std::chrono::milliseconds(33), std::chrono::steady_clock::now());
    static std::once_flag once;
    static std::unique_ptr<ovx_face_render::FaceMesh> mesh;
    std::call_once(once, [] { mesh = make_mesh(); });
    if (!mesh) {
        std::fill(grey, grey + static_cast<size_t>(w) * h, background);
        return;
    }
    // A slow look from side to side, a few degrees, as a user sitting in front of the screen.
    ovx_scene::head_pose pose;
    pose.yaw = 10.0 * std::sin(sequence / 40.0);
    pose.pitch = -4.0;
    pose.roll = 3.0;
    const double focal = w / 2.0 / std::tan(field_of_view / 2.0 * M_PI / 180.0);
    mesh->render({static_cast<int>(w), static_cast<int>(h), focal}, {0, -30, 520}, pose, background, grey);
}

__attribute__((constructor)) void add_cameras() {
    const char* dir = std::getenv("OVIX_V4L_DEV_DIR");
    if (dir == nullptr)
        return;
    const int cam = fakev4l2_add_camera((std::string(dir) + "/video0").c_str(), "Integrated Camera",
                                        0x00000001u | 0x04000000u); // video capture, streaming
    const int fmt = fakev4l2_add_format(cam, fourcc("YUYV"), "YUYV 4:2:2");
    const int big = fakev4l2_add_discrete_size(cam, fmt, 640, 480);
    fakev4l2_add_discrete_interval(cam, fmt, big, 1, 30);
    const int small = fakev4l2_add_discrete_size(cam, fmt, 320, 240);
    fakev4l2_add_discrete_interval(cam, fmt, small, 1, 60);
    if (const char* face = std::getenv("OVIX_SHOT_FACE"); face != nullptr && std::string(face) == "1")
        fakev4l2_set_source(cam, &render_face, nullptr);
}

} // namespace
