// Preloaded with the libv4l2 double into the programs of a screenshot run: one webcam, as a
// user's laptop has it, in the directory OVIX_V4L_DEV_DIR names, so the Device page's listing
// shows a camera on a machine that has none. Never installed, never loaded by the tests.
#include <cstdlib>
#include <string>

#include "testing/fakev4l2/fake_v4l2.h"

namespace {

constexpr unsigned fourcc(const char (&s)[5]) {
    return static_cast<unsigned>(s[0]) | static_cast<unsigned>(s[1]) << 8 | static_cast<unsigned>(s[2]) << 16 |
           static_cast<unsigned>(s[3]) << 24;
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
}

} // namespace
