// Listing the cameras and, for one camera, every pixel format, frame size and frame rate.
#include "drivers/webcam/webcam_enum.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libv4l2.h>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "core/list/list.h"
#include "drivers/webcam/webcam_device.h"

namespace {

constexpr const char* kModule = "webcam_enum";

// The list holds pointers, so each record gets its own heap copy, freed with the list once
// enum_formats_of_device has copied its contents out. num and den are stored in the order given;
// the intervals a device reports come as seconds per frame, so 30 frames a second is num 1, den
// 30.
void add_record(plist records, int fmt_index, uint32_t fourcc, int w, int h, int num, int den) {
    auto* rec = static_cast<webcam_format*>(ovx_int_my_malloc(sizeof(webcam_format)));
    *rec = webcam_format{fmt_index, fourcc, w, h, num, den};
    ovx_int_add_element(records, rec);
}

// A copy of a fixed-size name field that the device may have filled to the last byte.
char* copy_field(const uint8_t* field, size_t size) {
    // The extra byte holds the terminator: a 32-byte field filled to the end becomes a 33-byte
    // string.
    char* s = static_cast<char*>(ovx_int_my_malloc(size + 1));
    std::memcpy(s, field, size);
    s[size] = '\0';
    return s;
}

// Asks for index 0, 1, 2 and so on until the device refuses one, since V4L2 gives no count
// beforehand. Discrete intervals give one record each; a range ends the walk with its two ends.
void enum_intervals(int fd, plist records, int fmt_index, uint32_t fourcc, int w, int h) {
    for (uint32_t k = 0;; ++k) {
        v4l2_frmivalenum ival{};
        ival.index = k;
        ival.pixel_format = fourcc;
        ival.width = static_cast<uint32_t>(w);
        ival.height = static_cast<uint32_t>(h);
        if (v4l2_ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) {
            ovx_int_my_perror("VIDIOC_ENUM_FRAMEINTERVALS");
            if (k == 0)
                add_record(records, fmt_index, fourcc, w, h, 30, 1);
            return;
        }
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            const v4l2_fract& d = ival.discrete;
            ovx_int_log_message("Supported framerate: %f\n",
                                static_cast<double>(d.denominator) / d.numerator);
            add_record(records, fmt_index, fourcc, w, h, static_cast<int>(d.numerator),
                       static_cast<int>(d.denominator));
            continue;
        }
        // A range is described whole by its first answer, so there is no further index to ask for.
        // Only its ends become records: a range of 1/60 s to 1/5 s gives 1/60 and 1/5, and the
        // rates between them appear in the log line alone. The shortest interval is the highest
        // rate, so the log starts with the fastest.
        if (ival.type == V4L2_FRMIVAL_TYPE_CONTINUOUS || ival.type == V4L2_FRMIVAL_TYPE_STEPWISE) {
            const v4l2_frmival_stepwise& s = ival.stepwise;
            ovx_int_log_message("Supported framerate from %d/%d to %d/%d with step %d/%d",
                                static_cast<int>(s.min.denominator),
                                static_cast<int>(s.min.numerator),
                                static_cast<int>(s.max.denominator),
                                static_cast<int>(s.max.numerator),
                                static_cast<int>(s.step.denominator),
                                static_cast<int>(s.step.numerator));
            add_record(records, fmt_index, fourcc, w, h, static_cast<int>(s.min.numerator),
                       static_cast<int>(s.min.denominator));
            add_record(records, fmt_index, fourcc, w, h, static_cast<int>(s.max.numerator),
                       static_cast<int>(s.max.denominator));
            return;
        }
        ovx_int_log_message("Unsupported framerate spec format %d!\n", static_cast<int>(ival.type));
        return;
    }
}

// Walks the sizes of one pixel format and hands each to enum_intervals, which adds the records; a
// size therefore appears once for every interval recorded for it.
void enum_sizes(int fd, plist records, int fmt_index, uint32_t fourcc) {
    for (uint32_t s = 0;; ++s) {
        v4l2_frmsizeenum size{};
        size.index = s;
        size.pixel_format = fourcc;
        if (v4l2_ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) {
            ovx_int_my_perror("VIDIOC_ENUM_FRAMESIZES");
            return;
        }
        // The discrete and stepwise answers share a union, so the type must be checked before
        // width and height are read. A format with a size range gets no records from it, yet keeps
        // its description and code in the listing.
        if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
            ovx_int_log_message("Unsupported framesize format! %d\n", static_cast<int>(size.type));
            return;
        }
        const int w = static_cast<int>(size.discrete.width);
        const int h = static_cast<int>(size.discrete.height);
        ovx_int_log_message("Frame size %d x %d\n", w, h);
        enum_intervals(fd, records, fmt_index, fourcc, w, h);
    }
}

} // namespace

int ovx_int_enum_webcams(char*** ids) {
    OVX_CHECK(kModule, ids != nullptr);
    DIR* dir = open_device_dir();
    if (dir == nullptr)
        return -1;
    plist names = ovx_int_create_list();
    char path[1024];
    while (next_video_node(dir, path, sizeof path) != nullptr) {
        const int fd = v4l2_open(path, O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            ovx_int_log_message("Can't open file '%s'!\n", path);
            closedir(dir);
            ovx_int_free_list(names, true);
            return -1;
        }
        // Null means the node is no streaming capture device, and it is passed over. skip_blanks
        // points inside card, so the name is duplicated before card is freed.
        if (char* card = get_webcam_id(fd)) {
            ovx_int_add_element(names, ovx_int_my_strdup(skip_blanks(card)));
            free(card);
        }
        v4l2_close(fd);
    }
    closedir(dir);
    return ovx_int_list2string_list(names, ids); // takes the list, hands over the names
}

// Gathers into lists first, because the counts are known only when the device refuses an index,
// then copies into plain arrays that ovx_int_enum_webcam_formats_cleanup frees. The descriptor
// stays open and remains the caller's.
int enum_formats_of_device(int fd, webcam_formats* all_formats) {
    plist records = ovx_int_create_list();
    plist descriptions = ovx_int_create_list();
    std::vector<uint32_t> codes;
    for (uint32_t f = 0;; ++f) {
        v4l2_fmtdesc desc{};
        desc.index = f;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (v4l2_ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0)
            break;
        char* text = copy_field(desc.description, sizeof desc.description);
        ovx_int_log_message("Supported format: %s\n", text);
        ovx_int_add_element(descriptions, text);
        codes.push_back(desc.pixelformat);
        // The index f ties the arrays together: a record with fmt_index 1 belongs to
        // fmt_strings[1] and fourccs[1].
        enum_sizes(fd, records, static_cast<int>(f), desc.pixelformat);
    }
    // A refused index is the loop's only exit, so this is reached after a complete listing too.
    ovx_int_my_perror("VIDIOC_ENUM_FMT");
    const size_t formats = codes.size();

    // The extra slot holds the null that ends the array, which the cleanup relies on to find the
    // last string. Two formats take three slots.
    all_formats->fmt_strings =
        static_cast<char**>(ovx_int_my_malloc(sizeof(char*) * (formats + 1)));
    iterator it;
    ovx_int_init_iterator(descriptions, &it);
    int n = 0;
    while (auto* text = static_cast<char*>(ovx_int_get_next(&it)))
        all_formats->fmt_strings[n++] = text;
    all_formats->fmt_strings[n] = nullptr;
    all_formats->fourccs =
        static_cast<uint32_t*>(ovx_int_my_malloc(sizeof(uint32_t) * (formats > 0 ? formats : 1)));
    std::copy(codes.begin(), codes.end(), all_formats->fourccs);

    int entries = 0;
    ovx_int_init_iterator(records, &it);
    while (ovx_int_get_next(&it) != nullptr)
        ++entries;
    // Never a zero-byte request, so an empty camera still gets an array to free.
    all_formats->formats = static_cast<webcam_format*>(
        ovx_int_my_malloc(sizeof(webcam_format) * static_cast<size_t>(entries > 0 ? entries : 1)));
    // The counting pass used the iterator up, so it must be set to the start again before copying.
    ovx_int_init_iterator(records, &it);
    int r = 0;
    while (auto* rec = static_cast<webcam_format*>(ovx_int_get_next(&it)))
        all_formats->formats[r++] = *rec;
    all_formats->entries = entries;

    // The records were copied by value, so their originals go with the list. The description
    // strings now belong to fmt_strings, so only their list is freed; freeing the strings as well
    // would leave dangling pointers.
    ovx_int_free_list(records, true);
    ovx_int_free_list(descriptions, false);
    return entries;
}

// Opens the camera by name for the listing alone and closes it afterwards. When no camera matches,
// it answers -1 and leaves all_formats untouched.
int ovx_int_enum_webcam_formats(const char* id, webcam_formats* all_formats) {
    OVX_CHECK(kModule, all_formats != nullptr);
    const int fd = search_for_webcam(id);
    if (fd < 0)
        return -1;
    const int entries = enum_formats_of_device(fd, all_formats);
    v4l2_close(fd);
    return entries;
}

int ovx_int_enum_webcam_formats_cleanup(webcam_formats* all_formats) {
    OVX_CHECK(kModule, all_formats != nullptr);
    if (all_formats->fmt_strings != nullptr) {
        for (char** s = all_formats->fmt_strings; *s != nullptr; ++s)
            free(*s);
        free(all_formats->fmt_strings);
    }
    free(all_formats->formats);
    free(all_formats->fourccs);
    // Cleared pointers make a second cleanup of the same struct harmless. The struct itself is not
    // freed, so it may live on the caller's stack.
    all_formats->fmt_strings = nullptr;
    all_formats->formats = nullptr;
    all_formats->fourccs = nullptr;
    return 0;
}
