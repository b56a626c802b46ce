// The landmark tracker behind the three face-detection functions the webcam driver calls, for
// the driver library libftlm (Model-type "Face-landmarks").
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include <opencv2/core/utility.hpp>

#include "common/utils/utils.h"
#include "core/prefs/field_of_view.h"
#include "core/prefs/landmark_prefs.h"
#include "core/prefs/wc_driver_prefs.h"
#include "drivers/webcam/face_detect.h"
#include "drivers/webcam/landmarks/landmark_tracker.h"

namespace {

// Three functions share one file-wide session: init builds it, the per-frame call runs its tracker
// and fills the frame's blobs and face report, and stop destroys it. Without a session the
// per-frame call returns -1, so a successful init must come first. The camera is set up by the
// first frame rather than by init, because only a frame brings the picture size. The session is
// used without a lock here, so the calls must not overlap.
constexpr const char* kDefaultCascade =
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// w and h start at 0 so that the first frame counts as a change of size and configures the
// tracker. The told flags live here so that each message is logged once per session, and again
// after a new init.
struct Session {
    ovx_landmarks::LandmarkTracker tracker;
    reflector_model_type cap{};
    double fov = 0.0;
    int w = 0;
    int h = 0;
    bool told_learnt = false;
    bool told_textured = false;
    bool told_nod = false;
};

std::unique_ptr<Session> session;

// Takes ownership of text: it must come from malloc and must not be used afterwards. Null gives an
// empty string, and freeing null does nothing.
std::string owned(char* text) {
    std::string s = text != nullptr ? text : "";
    free(text);
    return s;
}

// What the tracker knows of the frame's face, for the pipeline: with a low confidence it holds
// the last trusted pose rather than follow this frame's.
void report_face(const ovx_landmarks::LandmarkTracker& tracker, bool tracked, face_report_type* face) {
    face->reported = 1;
    face->confidence = tracked ? tracker.confidence() : 0.0f;
    // A zero size and no points mark the absence of a face; box_x and box_y are not written in
    // that case.
    face->box_w = 0.0f;
    face->box_h = 0.0f;
    face->num_points = 0;
    if (!tracked)
        return;
    const ovx_landmarks::Shape& shape = tracker.shape();
    // The box grows from the first landmark; started from zeros it would always reach to the
    // frame's corner. Landmarks between x = 120 and x = 200 give box_x = 120 and box_w = 80.
    float left = shape[0].x, right = left, top = shape[0].y, bottom = top;
    for (std::size_t i = 0; i < ovx_landmarks::kLandmarks && i < OVX_FACE_POINTS; ++i) {
        face->points_x[i] = shape[i].x;
        face->points_y[i] = shape[i].y;
        left = std::min(left, shape[i].x);
        right = std::max(right, shape[i].x);
        top = std::min(top, shape[i].y);
        bottom = std::max(bottom, shape[i].y);
    }
    face->num_points = static_cast<unsigned>(std::min<std::size_t>(ovx_landmarks::kLandmarks, OVX_FACE_POINTS));
    face->box_x = left;
    face->box_y = top;
    face->box_w = right - left;
    face->box_h = bottom - top;
}

} // namespace

bool ovx_int_init_face_detect(void) {
    const std::string model = owned(ovx_int_get_landmark_model());
    const char* configured = ovx_int_wc_get_cascade();
    const std::string cascade =
        configured != nullptr && configured[0] != '\0' ? configured : kDefaultCascade;
    // One core is plenty while a face is tracked; OpenCV's pool would compete with the game.
    cv::setNumThreads(1);
    // Kept local until everything has loaded: a failed load destroys it on return and leaves an
    // existing session as it was.
    auto s = std::make_unique<Session>();
    std::string error;
    ovx_int_log_message("Loading the landmark model '%s'...\n", model.c_str());
    if (!s->tracker.load(model, cascade, &error)) {
        ovx_int_log_message("%s\n", error.c_str());
        // What the user reads (the server hands it on): the file's fault, and where a good one is.
        std::string reason = error;
        // The advice is joined on with a colon, so the full stop goes and the first letter is
        // lowered: "The landmark model ... ." becomes "the landmark model ...: check ...".
        if (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        reason += model == OVX_LANDMARK_DEFAULT_MODEL
                      ? ": reinstall it with `sudo apt install --reinstall " OVX_LANDMARK_PACKAGE "`"
                      : ": check " OVX_LANDMARK_MODEL_KEY " in the webcam's section (the package " OVX_LANDMARK_PACKAGE
                        " installs " OVX_LANDMARK_DEFAULT_MODEL ")";
        if (!reason.empty())
            reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        ovx_int_cal_set_reason(reason.c_str());
        if (model == OVX_LANDMARK_DEFAULT_MODEL)
            ovx_int_log_message("Install the package " OVX_LANDMARK_PACKAGE
                                " (sudo apt install " OVX_LANDMARK_PACKAGE
                                "), or name another file with " OVX_LANDMARK_MODEL_KEY
                                " in the webcam's section.\n");
        else
            ovx_int_log_message("Check " OVX_LANDMARK_MODEL_KEY
                                " in the webcam's section; the package " OVX_LANDMARK_PACKAGE
                                " installs " OVX_LANDMARK_DEFAULT_MODEL ".\n");
        return false;
    }
    ovx_int_landmark_cap(&s->cap);
    s->fov = ovx_int_wc_get_field_of_view();
    const bool learning = ovx_int_get_landmark_learning();
    s->tracker.set_learning(learning);
    ovx_int_log_message("Landmark tracker ready (cascade '%s', field of view %g degrees, %s)\n",
                        cascade.c_str(), s->fov,
                        learning ? "learns the face while it first looks into the camera"
                                 : "the generic face, " OVX_LANDMARK_LEARN_KEY " is No");
    session = std::move(s);
    return true;
}

int ovx_int_face_detect(image_t* img, frame_type* f) {
    // Cleared before the checks, so an early return leaves no blobs of an earlier frame to be
    // read.
    f->bloblist.num_blobs = 0;
    if (!session || img == nullptr || img->bitmap == nullptr || f->bloblist.blobs == nullptr)
        return -1;
    Session& s = *session;
    // The focal length and principal point depend on the size: 640 x 480 puts the centre at 319.5,
    // 239.5. The reset drops the box and pose measured in the old pixels, so this frame is
    // searched whole.
    if (img->w != s.w || img->h != s.h) {
        s.w = img->w;
        s.h = img->h;
        s.tracker.configure(s.w, s.h, s.fov, s.cap);
        s.tracker.reset();
    }
    // On success the tracker writes three blobs without knowing the array's capacity, so the
    // caller must provide at least three.
    const bool tracked = s.tracker.process(img->bitmap, img->w, img->h, f->bloblist.blobs);
    // A face lost and found again by the search within the same frame reports no change, so
    // nothing is logged for it.
    switch (s.tracker.last_change()) {
    case ovx_landmarks::Change::found:
        ovx_int_log_message("Face found, tracking its landmarks\n");
        break;
    case ovx_landmarks::Change::lost:
        ovx_int_log_message("Face lost, searching the whole frame\n");
        break;
    case ovx_landmarks::Change::none:
        break;
    }
    // What the tracker learnt of the face, once each.
    if (!s.told_learnt && s.tracker.pose().learnt_shapes() > 0) {
        s.told_learnt = true;
        ovx_int_log_message("Learning the user's face from a still view into the camera\n");
    }
    // A texture can exist from the first learning frame on, before the face counts as learnt, so
    // both are asked for.
    if (!s.told_textured && s.tracker.textured() && s.tracker.learnt()) {
        s.told_textured = true;
        ovx_int_log_message("The face is learnt: its picture now refines every pose\n");
    }
    double nod = 0.0;
    if (!s.told_nod && s.tracker.nod_settled(&nod)) {
        s.told_nod = true;
        // The exact comparison works because the tracker stores 0.0 itself for a nod under 5
        // degrees: 3 degrees found logs agreement, 7 degrees logs the correction.
        if (nod != 0.0)
            ovx_int_log_message("Views turned elsewhere show the face was learnt nodded by %.1f degrees; "
                                "learnt again with that\n", nod);
        else
            ovx_int_log_message("Views turned elsewhere agree the face was learnt looking into the camera\n");
    }
    if (tracked)
        f->bloblist.num_blobs = 3;
    // Called without a face too, so that the confidence drops to 0 instead of keeping an earlier
    // frame's value.
    report_face(s.tracker, tracked, &f->face);
    return 0;
}

void ovx_int_stop_face_detect(void) { session.reset(); }
