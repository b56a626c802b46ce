#include "tests/faces/face_stage.h"

#include <algorithm>
#include <cmath>

#include "testing/face_render/hand.h"

namespace ovx_faces {
namespace {

using ovx_face_render::Camera;
using ovx_scene::point3;

// The user's head centre at rest: 0.75 m away, a little below the lens' axis (as at a desk).
const point3 kRestCentre{0, -40, 750};
// The second face stands a little further back; its pose moves it beside the user.
const point3 kOtherCentre{0, -40, 810};

// The hand of shot over the face whose landmarks are given.
ovx_face_render::Hand hand_for(const Shot& shot, const std::vector<cv::Point2f>& face) {
    ovx_face_render::Hand hand;
    const float w = face_width(face);
    if (shot.cover == Cover::eyes) {
        // Flat across the eyes, the fingers pointing to the image's left; the hand's length
        // (heel to fingertips, some twice its palm's width) spans both eyes and the temples.
        std::vector<cv::Point2f> eyes(face.begin() + 36, face.begin() + 48);
        hand.size = 0.45f * w;
        hand.angle = 180.0f;
        const cv::Point2f along(-1.0f, 0.0f);
        hand.palm = middle(eyes) - 0.225f * hand.size * along;
    } else {
        // Upright over the image's right half of the face, from the nose to beyond the jaw.
        hand.size = 0.55f * w;
        hand.angle = 90.0f;
        const cv::Point2f nose = face[30], jaw_end = face[16];
        const float top = face[19].y, chin = face[8].y;
        hand.palm = {0.5f * (nose.x + jaw_end.x) + 0.05f * w, 0.5f * (top + chin) + 0.225f * hand.size};
    }
    // Coming in from beyond the face's side.
    hand.palm.x += static_cast<float>((1.0 - shot.cover_in) * 1.6 * w);
    return hand;
}

} // namespace

cv::Point2f middle(const std::vector<cv::Point2f>& points) {
    cv::Point2f sum(0, 0);
    for (const cv::Point2f& p : points)
        sum += p;
    return points.empty() ? sum : sum * (1.0f / static_cast<float>(points.size()));
}

float face_width(const std::vector<cv::Point2f>& landmarks) {
    return landmarks.size() > 16 ? static_cast<float>(cv::norm(landmarks[16] - landmarks[0])) : 0.0f;
}

Camera Stage::camera() {
    Camera cam;
    cam.focal = cam.width / 2.0 / std::tan(30.0 * M_PI / 180.0);
    return cam;
}

View Stage::view(const Shot& shot) const {
    const Camera cam = camera();
    View v;
    if (shot.user_shown)
        v.user = user_.project_landmarks(cam, kRestCentre, shot.user);
    if (shot.other_shown)
        v.other = other_.project_landmarks(cam, kOtherCentre, shot.other);
    v.user_in_frame = std::any_of(v.user.begin(), v.user.end(), [&](const cv::Point2f& p) {
        return p.x >= 0 && p.y >= 0 && p.x <= cam.width - 1 && p.y <= cam.height - 1;
    });
    v.user_in_full_view = shot.cover == Cover::none && ovx_face_render::inside_frame(v.user, cam, 2.0f);
    return v;
}

void Stage::render(const Shot& shot, unsigned seed, uint8_t* out) const {
    const Camera cam = camera();
    std::fill(out, out + static_cast<std::size_t>(cam.width) * cam.height, kBackground);
    // The second face stands further back: drawn first.
    if (shot.other_shown)
        other_.draw(cam, kOtherCentre, shot.other, out);
    if (shot.user_shown)
        user_.draw(cam, kRestCentre, shot.user, out);
    if (shot.cover != Cover::none && shot.user_shown)
        ovx_face_render::draw_hand(hand_for(shot, user_.project_landmarks(cam, kRestCentre, shot.user)),
                                   cam.width, cam.height, out);
    if (shot.noise > 0)
        ovx_face_render::add_noise(out, cam.width, cam.height, shot.noise, seed);
}

} // namespace ovx_faces
