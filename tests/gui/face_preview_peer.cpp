// A stand-in for a game's tracking server with a webcam on a face, for the window's tests and
// its screenshots: it takes a control slot like ovx_server1 and, while a viewer asks, publishes
// the preview record through the server's own publisher from a rendered frame (the astronaut of
// scikit-image as a textured mesh, turned a little) with the landmark tracker's report of that
// frame: its landmarks, their box and a confidence. Runs until SIGTERM or SIGINT.
//
//   ovx_gui_face_peer [--held]    --held: the pose holds (the tracker is unsure)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/prefs/landmark_prefs.h"
#include "drivers/webcam/landmarks/landmark_tracker.h"
#include "server/control/control_fifo.h"
#include "server/preview_publisher.h"
#include "testing/face_render/face_render.h"

namespace {

constexpr int width = 640, height = 480;
constexpr double field_of_view = 60.0;
constexpr uint8_t background = 96;
const ovx_scene::point3 rest_centre{0, -30, 520};

std::atomic<bool> stopping{false};
void on_signal(int) { stopping = true; }

struct Peer {
    ovx_server::PreviewPublisher preview;
};

void on_command(ovx_control::Command cmd, void* user) {
    if (cmd == ovx_control::Command::preview)
        static_cast<Peer*>(user)->preview.request(ovx_server::PreviewPublisher::now_ms());
}

bool load_finder(ovx_landmarks::LandmarkTracker& t, int w, int h) {
    std::string error;
    if (!t.load(OVX_LANDMARK_DEFAULT_MODEL, OVIX_FACE_CASCADE, &error)) {
        std::fprintf(stderr, "ovx_gui_face_peer: %s\n", error.c_str());
        return false;
    }
    reflector_model_type cap{};
    ovx_int_landmark_cap(&cap);
    t.configure(w, h, field_of_view, cap);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bool held = argc > 1 && std::strcmp(argv[1], "--held") == 0;
    const cv::Mat photo = ovx_face_render::load_grey(OVIX_FACE_PHOTO);
    if (photo.empty()) {
        std::fprintf(stderr, "ovx_gui_face_peer: cannot read %s (python3-skimage)\n", OVIX_FACE_PHOTO);
        return 1;
    }
    // The head and shoulders: the rest of the photograph holds a flag and a shuttle.
    const cv::Mat head = photo(cv::Rect(110, 0, 240, 260)).clone();
    ovx_landmarks::LandmarkTracker finder;
    blob_type blobs[3]{};
    if (!load_finder(finder, head.cols, head.rows) || !finder.process(head.data, head.cols, head.rows, blobs)) {
        std::fprintf(stderr, "ovx_gui_face_peer: no landmarks on the photograph\n");
        return 1;
    }
    reflector_model_type cap{};
    ovx_int_landmark_cap(&cap);
    const ovx_face_render::FaceMesh mesh(head, finder.shape(), finder.face(),
                                         ovx_scene::point3{cap.hc[0], cap.hc[1], cap.hc[2]});
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height);
    const double focal = width / 2.0 / std::tan(field_of_view / 2.0 * M_PI / 180.0);
    ovx_scene::head_pose pose;
    pose.yaw = 12.0;
    pose.pitch = -5.0;
    pose.roll = 4.0;
    mesh.render({width, height, focal}, rest_centre, pose, background, picture.data());

    // The tracker's own report of the rendered frame.
    ovx_landmarks::LandmarkTracker tracker;
    if (!load_finder(tracker, width, height) || !tracker.process(picture.data(), width, height, blobs)) {
        std::fprintf(stderr, "ovx_gui_face_peer: the landmark tracker found no face in the rendered frame\n");
        return 1;
    }
    frame_type frame{};
    frame.width = width;
    frame.height = height;
    frame.bitmap = picture.data();
    frame.bloblist.blobs = blobs;
    frame.bloblist.num_blobs = 3;
    face_report_type& face = frame.face;
    face.reported = 1;
    face.confidence = held ? 0.22f : 0.93f;
    face.num_points = OVX_FACE_POINTS;
    float left = width, top = height, right = 0, bottom = 0;
    for (unsigned i = 0; i < OVX_FACE_POINTS; ++i) {
        const ovx_landmarks::Point2 p = tracker.shape()[i];
        face.points_x[i] = p.x;
        face.points_y[i] = p.y;
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    face.box_x = left;
    face.box_y = top;
    face.box_w = right - left;
    face.box_h = bottom - top;

    pose_t out{};
    out.yaw = static_cast<float>(pose.yaw);
    out.pitch = static_cast<float>(pose.pitch);
    out.roll = static_cast<float>(pose.roll);
    out.held = held ? 1 : 0;
    out.confidence = static_cast<uint8_t>(std::lround(face.confidence * 100));

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    Peer peer;
    ovx_control::Listener listener;
    if (!listener.start({&on_command, &peer})) {
        std::fprintf(stderr, "ovx_gui_face_peer: no control slot free\n");
        return 1;
    }
    const std::string& fifo = listener.path();
    peer.preview.set_path(fifo.substr(0, fifo.size() - 5) + ".view");
    std::printf("ready\n");
    std::fflush(stdout);
    // The publisher writes at most its own rate; a frame every 20 ms is a webcam at 50 Hz.
    while (!stopping) {
        const int64_t now = ovx_server::PreviewPublisher::now_ms();
        ++out.counter;
        peer.preview.tick(now, RUNNING, "");
        frame.counter = out.counter;
        (void)peer.preview.offer(&frame, &out, now);
        usleep(20000);
    }
    listener.stop();
    peer.preview.close();
    return 0;
}
