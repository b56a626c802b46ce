// Finding the configured camera among the video device files.
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libv4l2.h>

#include "common/utils/utils.h"
#include "drivers/webcam/webcam_device.h"

namespace {

// A device must both capture video and stream it through mapped buffers.
constexpr uint32_t kNeededCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

} // namespace

const char* webcam_device_dir() {
    const char* dir = std::getenv("OVIX_V4L_DEV_DIR");
    return dir != nullptr && dir[0] != '\0' ? dir : "/dev";
}

bool device_path(const char* entry, char* path, size_t size) {
    const int n = std::snprintf(path, size, "%s/%s", webcam_device_dir(), entry);
    return n > 0 && static_cast<size_t>(n) < size;
}

DIR* open_device_dir() {
    DIR* dir = opendir(webcam_device_dir());
    if (dir == nullptr)
        ovx_int_log_message("Can't open /dev for reading!\n");
    return dir;
}

const dirent* next_video_node(DIR* dir, char* path, size_t size) {
    while (const dirent* de = readdir(dir)) {
        if (std::strncmp(de->d_name, "video", 5) == 0 && device_path(de->d_name, path, size))
            return de;
    }
    return nullptr;
}

const char* skip_blanks(const char* name) {
    while (*name == ' ' || *name == '\t')
        ++name;
    return name;
}

char* get_webcam_id(int fd) {
    v4l2_capability cap{};
    if (v4l2_ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0)
        return nullptr;
    // The card field is not guaranteed to be terminated when the name fills it.
    char card[sizeof cap.card + 1] = {};
    std::memcpy(card, cap.card, sizeof cap.card);
    ovx_int_log_message("  Found V4L2 webcam: '%s'\n", card);
    // capabilities covers every node of the physical device; a UVC camera's metadata node has the
    // same card name and would pass on the capture node's bits. Only device_caps tells what
    // this node does.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0) {
        ovx_int_log_message("  This node of '%s' captures no video (a metadata node?), passed over\n",
                            card);
        return nullptr;
    }
    if ((caps & kNeededCaps) != kNeededCaps) {
        ovx_int_log_message("  Found V4L2 webcam but it doesn't support streaming:-(\n");
        return nullptr;
    }
    return ovx_int_my_strdup(card);
}

int search_for_webcam(const char* webcam_id) {
    if (webcam_id == nullptr) {
        ovx_int_log_message("Please spacify webcam Id!\n");
        return -1;
    }
    DIR* dir = open_device_dir();
    if (dir == nullptr)
        return -1;
    const size_t id_len = std::strlen(webcam_id);
    char path[1024];
    while (const dirent* de = next_video_node(dir, path, sizeof path)) {
        const int fd = v4l2_open(path, O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            ovx_int_log_message("Can't open file '%s'!\n", path);
            continue;
        }
        char* card = get_webcam_id(fd);
        if (card == nullptr) {
            v4l2_close(fd);
            continue;
        }
        const bool match = strncasecmp(skip_blanks(card), webcam_id, id_len) == 0;
        free(card);
        if (match) {
            ovx_int_log_message("Found webcam '%s' (%s)\n", de->d_name, path);
            closedir(dir);
            return fd;
        }
        v4l2_close(fd);
    }
    closedir(dir);
    return -1;
}
