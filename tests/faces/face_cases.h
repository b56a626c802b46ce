// The cases the face trackers are judged on: what each frame shows (the user's head at a known
// pose, a hand, a second face), as a table of named frame sequences. Every case starts with the
// user at rest looking into the camera, the view the trackers learn the face from and the run
// is recentred on.
#pragma once

#include <string>
#include <vector>

#include "testing/scene/projection.h"

namespace ovx_faces {

using ovx_scene::head_pose;

enum class Cover { none, eyes, half };

// One frame.
struct Shot {
    head_pose user;          // from rest, axes of the pose code
    bool user_shown = true;  // false: the user has stepped away
    double noise = 1.0;      // the camera's noise, grey levels
    Cover cover = Cover::none;
    double cover_in = 1.0;   // how far the hand has come in: 0 beside the face, 1 over it
    bool other_shown = false;
    head_pose other;         // the second face, from its own place beside the user
    bool still = false;      // judged for the spread of a still face
};

struct Case {
    std::string name;
    std::vector<Shot> shots;
};

// What the landmark tracker (six axes) is judged on.
std::vector<Case> landmark_cases();
// What the cascade tracker (the face's position) is judged on: the cases with a second face.
std::vector<Case> cascade_cases();

} // namespace ovx_faces
