// Synthetic scene: a head model at a known pose in front of a pinhole camera, and what the
// camera sees of it as blobs (pixels from the image centre, the senses blob extraction
// produces: x grows towards column 0, y towards line 0) and as pixel positions for rendering.
//
// Camera space is the pose code's: camera at the origin looking along +z, x sideways, y up; a
// point (X, Y, Z) images at x = F X / Z, y = F Y / Z.
#pragma once

#include <array>

#include "core/capture/cal.h"
#include "core/prefs/pref_global.h"

namespace ovx_scene {

using point3 = std::array<double, 3>;

struct camera_params {
    unsigned width = 640;
    unsigned height = 480;
    double focal = 1000.0; // pixels; the pose code's own focal depth, which real lenses are not
};

// A pinhole camera that sees fov_deg degrees across its width: focal = (width / 2) /
// tan(fov / 2). Computed here on its own, so that tests do not take the truth from the code
// they check.
camera_params lens(unsigned width, unsigned height, double fov_deg);
// The devices as they are: a webcam at the default 60 degrees over 640 x 480 (focal 554.3); the
// Wiimote's 33 degrees over its 1024 x 768 grid (focal 1728.6).
camera_params webcam_lens();
camera_params wiimote_lens();

// Rotation (degrees, R = Rx(pitch) Ry(yaw) Rz(roll), applied about the head centre) and
// translation of the head centre (model units, camera axes).
struct head_pose {
    double pitch = 0.0;
    double yaw = 0.0;
    double roll = 0.0;
    double tx = 0.0;
    double ty = 0.0;
    double tz = 0.0;
};

// Where the head is when the user recentres: its orientation in camera space and its head
// centre's camera-space position. Poses are relative to it.
struct reference_pose {
    double pitch = 0.0;
    double yaw = 0.0;
    double roll = 0.0;
    point3 center{0.0, 50.0, 700.0};
};

// How the camera sits against the screen (degrees): pitch, looking down at the user (negative:
// up); yaw, turned about the screen's vertical as the head yaws; roll, about its line of sight
// as the head rolls. Its orientation in screen axes is Ry(yaw) Rx(pitch) Rz(roll). Level (all
// zero) the screen's axes are the camera's.
struct camera_tilt {
    double pitch = 0.0;
    double yaw = 0.0;
    double roll = 0.0;
};

struct scene {
    camera_params camera;
    // With a tilt, head poses and the reference orientation are in the screen's axes; the
    // reference centre stays where the camera sees it (camera space).
    camera_tilt tilt;
    reflector_model_type model{};
    reference_pose reference;
    double spot_radius = 3.0;  // model units, radius of one reflector's bright spot
    double face_radius = 80.0; // model units, radius of the face's detected region
};

// Models built from their dimensions the way the preferences build them.
reflector_model_type make_cap(double cap_x, double cap_y, double cap_z, double head_y, double head_z);
reflector_model_type make_clip(double y1, double y2, double z1, double z2, double head_x,
                               double head_y, double head_z);
reflector_model_type default_cap();  // Cap-X 130, Cap-Y 80, Cap-Z 100, Head-Y 160, Head-Z 50
reflector_model_type default_clip(); // Clip-Y1 40, -Y2 110, -Z1 30, -Z2 50, Head (-100, -100, 50)
reflector_model_type single_point_model();
reflector_model_type face_model();

struct pixel {
    double column; // 0 at the left edge of the bitmap
    double line;   // 0 at the top
    double radius; // of the spot, in pixels
};

// One frame as the camera sees it. Three-point models give three blobs in model order (blob
// i is model point i); one-point models give one blob, the head centre's image.
struct projection {
    std::array<blob_type, 3> blobs{};
    std::array<point3, 3> camera_points{};
    std::array<pixel, 3> pixels{};
    unsigned count = 0;
    bool visible = false; // every point in front of the camera and inside the image

    bloblist_type bloblist() { return {count, blobs.data()}; }
};

// Projects the scene's model at pose (relative to the scene's reference).
projection project(const scene& s, const head_pose& pose);

// Camera-space rotation matrix (rows) of the three angles in degrees.
std::array<point3, 3> rotation(double pitch, double yaw, double roll);

// A blob's pixel position in the bitmap of camera c.
pixel to_pixel(const camera_params& c, double x, double y, double radius);

} // namespace ovx_scene
