// State of the one webcam a process drives, and the device search shared by capture and
// enumeration.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>

#include "drivers/webcam/webcam_enum.h"

struct webcam_info {
    int fd = -1;
    int expecting_blobs = 0;  // blob count announced in every frame before it is filled
    unsigned buffers = 0;     // streaming buffers granted and mapped
    int w = 0;                // frame size as accepted by the device
    int h = 0;
    size_t stride = 0;        // bytes from one line to the next, as the device answered
    uint8_t* bw_frame = nullptr; // w x h image used when the caller supplies no bitmap
    unsigned threshold = 0;
    int min_blob_pixels = 0;
    int max_blob_pixels = 0;
    uint32_t fourcc = 0;      // the pixel format that was requested
    bool flip = false;        // turn blob coordinates by 180 degrees
};

struct mmap_buffer {
    void* start;
    size_t length;
};

extern webcam_info wc_info;
extern mmap_buffer* buffers; // one per granted buffer; null while none are mapped

// The directory whose "video*" entries are the cameras: "/dev", or the directory named by the
// environment variable OVIX_V4L_DEV_DIR when it is set and not empty. Only tests set it, to
// point the driver at the device files of a camera double.
const char* webcam_device_dir();
// Descriptor of the first streaming capture device, in directory order, whose card name
// (leading blanks and tabs skipped) starts with webcam_id ignoring case; -1 when none does.
int search_for_webcam(const char* webcam_id);
// A new copy of the device's card name when it is a streaming capture device, else null.
char* get_webcam_id(int fd);
// The card name without its leading blanks and tabs.
const char* skip_blanks(const char* name);
// Builds "<device dir>/<entry>" into path; false when it does not fit.
bool device_path(const char* entry, char* path, size_t size);
// The device directory opened for a walk over its video nodes; null (logged) when it cannot be.
DIR* open_device_dir();
// The next "video*" entry of the walk with its full path built into path; entries whose path does
// not fit are passed over. Null at the end of the directory.
const dirent* next_video_node(DIR* dir, char* path, size_t size);
// The enumeration of ovx_int_enum_webcam_formats for a camera already open (the driver lists
// the camera it is about to set up); answers the number of records.
int enum_formats_of_device(int fd, webcam_formats* all_formats);
