// Preloaded into `ovix devices` together with the libv4l2 double: registers two cameras in the
// directory OVIX_V4L_DEV_DIR names before the program starts.
#include <cstdlib>
#include <string>

#include <linux/videodev2.h>

#include "testing/fakev4l2/fake_v4l2.h"

namespace {

__attribute__((constructor)) void register_cameras() {
    const char* dir = std::getenv("OVIX_V4L_DEV_DIR");
    if (dir == nullptr)
        return;
    const uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    int a = fakev4l2_add_camera((std::string(dir) + "/video0").c_str(), "  Lab Camera", caps);
    int yuyv = fakev4l2_add_format(a, V4L2_PIX_FMT_YUYV, "YUYV 4:2:2");
    int big = fakev4l2_add_discrete_size(a, yuyv, 640, 480);
    fakev4l2_add_discrete_interval(a, yuyv, big, 1, 30);
    fakev4l2_add_discrete_interval(a, yuyv, big, 1, 15);
    int small = fakev4l2_add_discrete_size(a, yuyv, 320, 240);
    fakev4l2_add_discrete_interval(a, yuyv, small, 1, 60);
    int b = fakev4l2_add_camera((std::string(dir) + "/video1").c_str(), "IR Cam", caps);
    int grey = fakev4l2_add_format(b, V4L2_PIX_FMT_YUV420, "Planar YUV 4:2:0");
    fakev4l2_add_discrete_size(b, grey, 1280, 720); // no intervals: 30 fps assumed
}

} // namespace
