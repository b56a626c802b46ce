// Preloaded into `ovix` (and, through the environment, its tracking server) together with the
// libv4l2 double: webcams as they come, each listing its formats in its own order, registered
// in the directory OVIX_V4L_DEV_DIR names before the program starts. Two show a scene:
//
//   "Points Cam"  MJPG first (ovix cannot decode it), then YUYV; sees a cap held still.
//   "Face Cam"    YU12 only; sees a face photograph that steps between two places.
//   "Jpeg Cam"    MJPG only.
//   "Grey Cam"    GREY only, at 60 frames a second (an infrared camera); sees the still cap.
//   "Turning Cam" GREY only; above the screen, looking down at a clip whose head turns slowly
//                 left and right; "Turned Cam" the same, the head held turned.
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include <linux/videodev2.h>

#include "testing/fakev4l2/fake_v4l2.h"
#include "testing/scene/projection.h"
#include "testing/scene/render.h"
#include "tests/tools/scene_cameras.h"
#include "tests/webcam/face_scene.h"

namespace {

using namespace ovx_tools_test;

ovx_scene::scene cap_scene() {
    ovx_scene::scene s;
    s.camera = ovx_scene::webcam_lens(); // the 60 degrees `ovix config init` writes
    s.spot_radius = 5.0;
    s.model = ovx_scene::default_cap();   // the cap `ovix config init` writes
    s.reference.center = {0.0, -190.0, 700.0};
    return s;
}

void still_cap(void*, unsigned, unsigned w, unsigned h, uint8_t* grey) {
    static const ovx_scene::scene scene = cap_scene();
    ovx_scene::head_pose pose;
    pose.pitch = scene_cap_pitch;
    pose.yaw = scene_cap_yaw;
    pose.roll = scene_cap_roll;
    const ovx_scene::projection p = ovx_scene::project(scene, pose);
    ovx_scene::Spot spots[3];
    for (unsigned i = 0; i < p.count && i < 3; ++i)
        spots[i] = {p.blobs[i].x, p.blobs[i].y, p.pixels[i].radius, 255};
    ovx_scene::render_spots(spots, p.count, w, h, grey);
}

// A clip as `ovix config init --model clip` describes it, seen by the webcam's default lens
// from above the screen.
ovx_scene::scene clip_from_above() {
    ovx_scene::scene s;
    s.camera = ovx_scene::webcam_lens();
    s.spot_radius = 5.0;
    s.model = ovx_scene::default_clip();
    s.tilt = {scene_above_pitch, 0.0, scene_above_roll};
    s.reference.center = {40.0, 0.0, 700.0};
    return s;
}

void render_clip(const ovx_scene::head_pose& pose, unsigned w, unsigned h, uint8_t* grey) {
    static const ovx_scene::scene scene = clip_from_above();
    const ovx_scene::projection p = ovx_scene::project(scene, pose);
    ovx_scene::Spot spots[3];
    for (unsigned i = 0; i < p.count && i < 3; ++i)
        spots[i] = {p.blobs[i].x, p.blobs[i].y, p.pixels[i].radius, 255};
    ovx_scene::render_spots(spots, p.count, w, h, grey);
}

void turning_clip(void*, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
    ovx_scene::head_pose pose;
    pose.yaw = scene_turn_degrees * std::sin(2.0 * std::numbers::pi * sequence / 240.0);
    render_clip(pose, w, h, grey);
}

void turned_clip(void*, unsigned, unsigned w, unsigned h, uint8_t* grey) {
    ovx_scene::head_pose pose;
    pose.yaw = scene_turned_yaw;
    render_clip(pose, w, h, grey);
}

void stepping_face(void*, unsigned sequence, unsigned w, unsigned h, uint8_t* grey) {
    static const wc_test::FacePhoto photo;
    // Twenty frames at each place: long enough for the detector to settle on it.
    const bool left = (sequence / scene_face_frames_per_place) % 2 == 0;
    photo.render({left ? scene_face_left_x : scene_face_right_x, 80}, static_cast<int>(w),
                 static_cast<int>(h), grey);
}

int camera(const std::string& dir, const char* node, const char* card) {
    return fakev4l2_add_camera((dir + "/" + node).c_str(), card,
                               V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING);
}

void add_size(int cam, int fmt, unsigned w, unsigned h, std::initializer_list<unsigned> rates) {
    const int size = fakev4l2_add_discrete_size(cam, fmt, w, h);
    for (unsigned r : rates)
        fakev4l2_add_discrete_interval(cam, fmt, size, 1, r);
}

__attribute__((constructor)) void register_cameras() {
    const char* env = std::getenv("OVIX_V4L_DEV_DIR");
    if (env == nullptr)
        return;
    const std::string dir = env;

    const int points = camera(dir, "video0", "Points Cam");
    const int jpeg = fakev4l2_add_format(points, V4L2_PIX_FMT_MJPEG, "Motion-JPEG");
    add_size(points, jpeg, 640, 480, {30});
    add_size(points, jpeg, 1280, 720, {30});
    const int yuyv = fakev4l2_add_format(points, V4L2_PIX_FMT_YUYV, "YUYV 4:2:2");
    add_size(points, yuyv, 1280, 720, {10});
    add_size(points, yuyv, 640, 480, {30, 15});
    add_size(points, yuyv, 320, 240, {30});
    fakev4l2_set_source(points, &still_cap, nullptr);

    const int face = camera(dir, "video1", "Face Cam");
    const int yu12 = fakev4l2_add_format(face, V4L2_PIX_FMT_YUV420, "Planar YUV 4:2:0");
    add_size(face, yu12, 1280, 720, {30});
    add_size(face, yu12, 640, 480, {30});
    fakev4l2_set_source(face, &stepping_face, nullptr);

    const int only_jpeg = camera(dir, "video2", "Jpeg Cam");
    add_size(only_jpeg, fakev4l2_add_format(only_jpeg, V4L2_PIX_FMT_MJPEG, "Motion-JPEG"), 640, 480,
             {30});

    const int grey = camera(dir, "video3", "Grey Cam");
    add_size(grey, fakev4l2_add_format(grey, V4L2_PIX_FMT_GREY, "8-bit Greyscale"), 640, 480, {60});
    fakev4l2_set_source(grey, &still_cap, nullptr);

    const int turning = camera(dir, "video4", "Turning Cam");
    add_size(turning, fakev4l2_add_format(turning, V4L2_PIX_FMT_GREY, "8-bit Greyscale"), 640, 480, {60});
    fakev4l2_set_source(turning, &turning_clip, nullptr);
    const int turned = camera(dir, "video5", "Turned Cam");
    add_size(turned, fakev4l2_add_format(turned, V4L2_PIX_FMT_GREY, "8-bit Greyscale"), 640, 480, {60});
    fakev4l2_set_source(turned, &turned_clip, nullptr);
}

} // namespace
