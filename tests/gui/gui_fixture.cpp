/*
 * Writes a configuration and a camera script into a private home, then points the environment at
 * the script and the test drivers for a server started afterwards. The blobs come from projecting
 * a cap at one fixed pose. The same values go into the script and into blobs_, so a test can
 * compare the preview with what the camera delivered.
 */
#include "tests/gui/gui_fixture.h"

#include <cstdlib>
#include <fstream>

#include "testing/scene/projection.h"
#include "testing/support/build_tree.h"
#include "testing/support/testcam_config.h"

namespace ovx_gui_test {

CameraWorld::CameraWorld(unsigned frames_before_error) {
    const std::string build = ovx_test::build_dir();
    std::string profile = "\n[Default]\nTitle = \"Default\"\n";
    for (const char* axis : {"Pitch", "Yaw", "Roll", "Xtranslation", "Ytranslation", "Ztranslation"})
        profile += std::string(axis) + "-filter = \"0\"\n";
    home_.write_config(ovx_test::testcam_cap_config(build) + profile);

    ovx_scene::scene s;
    s.model = ovx_scene::make_cap(130, 80, 100, 160, 50);
    ovx_scene::head_pose rest;
    rest.yaw = rest_yaw;
    rest.pitch = 4.0;
    rest.tz = 10.0;
    rest.ty = -250.0; // the scene's reference puts the cap above a 640 x 480 frame; this brings it in
    ovx_scene::projection pr = ovx_scene::project(s, rest);
    count_ = pr.count;
    const std::string script = home_.path() + "/camera.script";
    std::ofstream out(script);
    // Nine digits instead of the stream's default six keep the scripted coordinates close to the
    // values in blobs_.
    out.precision(9);
    out << "interval 10000\n";
    // With 0 the script is one frame and "repeat"; with 30 it is 30 identical frames and "error".
    const unsigned frames = frames_before_error == 0 ? 1 : frames_before_error;
    for (unsigned n = 0; n < frames; ++n) {
        out << "frame " << camera_w << ' ' << camera_h;
        for (unsigned i = 0; i < pr.count; ++i) {
            blobs_[i] = {pr.blobs[i].x, pr.blobs[i].y, pr.blobs[i].score};
            out << ' ' << pr.blobs[i].x << ' ' << pr.blobs[i].y << ' ' << pr.blobs[i].score;
        }
        out << '\n';
    }
    out << (frames_before_error == 0 ? "repeat\n" : "error\n");
    out.close();
    setenv("OVIX_TESTDRV_SCRIPT", script.c_str(), 1);
    // The server started by the window loads the scripted driver for the webcam category.
    setenv("OVIX_LIB_DIR", (build + "/lib/testdriver/").c_str(), 1);
}

CameraWorld::~CameraWorld() { unsetenv("OVIX_TESTDRV_SCRIPT"); }

} // namespace ovx_gui_test
