// The face detector behind the three functions libft's driver calls.
#include "drivers/webcam/face_detect.h"

#include <cmath>
#include <memory>

#include <opencv2/core/utility.hpp>

#include "common/utils/utils.h"
#include "core/prefs/wc_driver_prefs.h"
#include "drivers/webcam/face_tracker.h"

namespace {

constexpr const char* kDefaultCascade =
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

std::unique_ptr<ovx_face::FaceTracker> tracker;

ovx_face::TrackerSettings current_settings() {
    ovx_face::TrackerSettings s;
    s.optimization_level = ovx_int_wc_get_optim_level();
    s.smoothing = ovx_int_wc_get_eff();
    return s;
}

} // namespace

bool ovx_int_init_face_detect(void) {
    const char* configured = ovx_int_wc_get_cascade();
    const char* file = configured != nullptr && configured[0] != '\0' ? configured : kDefaultCascade;
    // The detector shares the machine with the application being steered: one core is enough
    // while the face is tracked, and OpenCV's worker pool would only compete with it.
    cv::setNumThreads(1);
    auto t = std::make_unique<ovx_face::FaceTracker>();
    if (!t->load(file)) {
        ovx_int_log_message("Can't load face cascade '%s'!\n", file);
        return false;
    }
    t->configure(current_settings());
    ovx_int_log_message("Face detector ready with cascade '%s'\n", file);
    tracker = std::move(t);
    return true;
}

int ovx_int_face_detect(image_t* img, frame_type* f) {
    f->bloblist.num_blobs = 0;
    if (!tracker || img == nullptr || img->bitmap == nullptr)
        return -1;
    // The settings are plain reads: a change made by the configuration tool applies at once.
    tracker->configure(current_settings());
    ovx_face::FaceBox box;
    const bool found = tracker->detect(img->bitmap, img->w, img->h, &box);
    // What the tracker knows of the frame's face, for the pipeline: with a low confidence it
    // holds the last trusted pose rather than follow this frame's.
    f->face.reported = 1;
    f->face.confidence = tracker->confidence();
    f->face.num_points = 0;
    f->face.box_w = found ? box.w : 0.0f;
    f->face.box_h = found ? box.h : 0.0f;
    f->face.box_x = box.cx - box.w / 2;
    f->face.box_y = box.cy - box.h / 2;
    if (!found)
        return 0;
    blob_type& b = f->bloblist.blobs[0];
    b.x = static_cast<float>((img->w - 1) * 0.5 - box.cx);
    b.y = static_cast<float>((img->h - 1) * 0.5 - box.cy);
    b.score = static_cast<unsigned>(std::lround(box.w * box.h));
    f->bloblist.num_blobs = 1;
    return 0;
}

void ovx_int_stop_face_detect(void) { tracker.reset(); }
