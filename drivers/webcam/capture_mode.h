// Choosing a webcam's capture mode (pixel format, frame size, frame rate) among the modes the
// camera lists. The driver asks the camera for the mode chosen here, and `ovix config` writes
// and checks the same choice, so what the file says and what tracking takes never differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/webcam/webcam_enum.h"

namespace ovx_webcam {

// One mode the camera lists. A size of 0 x 0 stands for a format whose sizes the camera does
// not list one by one (a stepwise range): the device then answers the size it can give.
struct Mode {
    uint32_t fourcc = 0;
    int w = 0;
    int h = 0;
    double fps = 0.0; // 0: the camera lists no rate
    // The same rate as the camera lists it, seconds per frame (1/30), for asking it back
    // exactly (1001/30000 is not 1/29.97 in floating point).
    int interval_num = 0;
    int interval_den = 0;
};

// What the configuration asks for; empty or 0 where it asks nothing.
struct Wish {
    std::string pixel_format; // only the first four characters count ("YUYV - packed")
    int w = 0;
    int h = 0;
    int fps_num = 0; // frames per second as the fraction fps_num / fps_den
    int fps_den = 0;
};

enum class Verdict {
    chosen,            // mode holds what to ask the camera for
    format_not_listed, // the wished pixel format is not among the camera's
    format_unreadable, // the wished pixel format is listed, but ovix cannot convert it
    none_readable,     // no format wished, and ovix can convert none the camera lists
    nothing_listed,    // no format wished, and the camera lists no format at all
};

struct Choice {
    Verdict verdict = Verdict::nothing_listed;
    Mode mode;                  // for chosen; fps 0 when no rate is known to ask for
    bool size_listed = false;   // the size is one the camera lists for the format
    bool size_as_wished = false;
    bool rate_as_wished = false;
    std::vector<uint32_t> passed_over; // listed before the chosen one, but not readable
};

// The capture size and rate a head tracker wants when the configuration names none: small
// frames arrive sooner, and thirty a second keeps the pose fresh.
constexpr int kUsualWidth = 640;
constexpr int kUsualHeight = 480;
constexpr double kUsualFps = 30.0;

// The modes of an enumeration, in its order; a format without any listed size (a stepwise
// range) gets one 0 x 0 mode, from the enumeration's list of codes.
std::vector<Mode> modes_of(const webcam_formats& all);
// Frames per second of an enumerated record (intervals are seconds per frame; a size whose
// rates cannot be listed carries 30/1 for thirty a second).
double frames_per_second(const webcam_format& f);

// Without a wished format: the camera's first format ovix can read (compressed ones such as
// MJPEG it cannot decode are passed over). The size is the wished
// one when listed for the format, else the listed one nearest to it (640 x 480 when none is
// wished) among those that reach the wished rate (30 when none); the rate the wished one when
// listed for that size, else the lowest listed that reaches it, else the highest listed.
// A wished format must be listed (matched exactly, else ignoring case); a camera that lists no
// format at all gets the wished format as it stands.
Choice choose_mode(const std::vector<Mode>& modes, const Wish& wish);

// The format codes in listed order, each once.
std::vector<uint32_t> formats_of(const std::vector<Mode>& modes);
// The sizes listed for one format, in listed order, each once, as "640 x 480".
std::vector<std::string> sizes_of(const std::vector<Mode>& modes, uint32_t fourcc);

std::string fourcc_text(uint32_t code);
// The code of the first four characters of a Pixel-format setting.
uint32_t fourcc_code(const std::string& text);
// Whether a Pixel-format setting names a format ovix converts (its first four characters, in
// any case, as the driver matches them).
bool names_readable_format(const std::string& pixel_format);
// "YUYV, YU12, YV12, RGB3, BGR3 or GREY": the formats ovix converts.
std::string readable_formats_text();
std::string rate_text(double fps);

// One sentence for the log and the terminal: which mode was taken and why ("Pixel format:
// taking YUYV 640 x 480 at 30 fps, the camera's first that ovix can read").
std::string chosen_text(const Choice& c, const Wish& wish);
// What is wrong and what to do, for a choice that is not `chosen`.
std::string failure_text(const Choice& c, const std::vector<Mode>& modes, const Wish& wish);

} // namespace ovx_webcam
