/*
 * Picks the mode to ask a camera for and words the result for the user. modes_of flattens the
 * camera's enumeration into a list whose order matters, since ties and the default format go to
 * the earlier entry. choose_mode settles the pixel format first, then choose_size_and_rate settles
 * the size within that format and the rate within that size. The Choice it fills carries flags and
 * the passed-over formats, from which chosen_text and failure_text build their sentences; give
 * them the same wish the choice was made from.
 */
#include "drivers/webcam/capture_mode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "drivers/webcam/frame_convert.h"

namespace ovx_webcam {
namespace {

// Sizes compare by how many times larger or smaller their area is: 320 x 240 and 1280 x 960
// are equally far from 640 x 480.
double size_distance(const Mode& m, int w, int h) {
    // The area is computed in double so that large sizes cannot overflow int. Callers pass
    // positive sizes only, since a zero area would send the logarithm to infinity.
    const double area = static_cast<double>(m.w) * m.h;
    const double wanted = static_cast<double>(w) * h;
    return std::fabs(std::log(area / wanted));
}

// A rate within half a frame a second counts as that rate (29.97 is 30).
bool reaches(double fps, double wanted) { return fps + 0.5 >= wanted; }
bool same_rate(double a, double b) { return std::fabs(a - b) < 0.5; }

double wished_fps(const Wish& w) {
    return w.fps_num > 0 && w.fps_den > 0 ? static_cast<double>(w.fps_num) / w.fps_den : 0.0;
}

// The listed format the wish names: the same code, else the same letters in another case.
bool find_format(const std::vector<uint32_t>& formats, const std::string& wished, uint32_t* code) {
    // The exact code is tried over the whole list first, so a format spelled as wished wins over
    // an earlier one differing only in case.
    const uint32_t exact = fourcc_code(wished);
    for (uint32_t f : formats)
        if (f == exact) {
            *code = f;
            return true;
        }
    const std::string head = wished.substr(0, 4);
    // fourcc_text drops the padding blank, so a wish of "Y16" finds the listed "Y16 " here,
    // although its code lacks the blank and failed the exact pass.
    for (uint32_t f : formats)
        if (strcasecmp(fourcc_text(f).c_str(), head.c_str()) == 0) {
            *code = f;
            return true;
        }
    return false;
}

// Size and rate within one format, by the rules of choose_mode.
void choose_size_and_rate(const std::vector<Mode>& modes, const Wish& wish, Choice* c) {
    const uint32_t code = c->mode.fourcc;
    std::vector<Mode> mine;
    for (const Mode& m : modes)
        if (m.fourcc == code && m.w > 0 && m.h > 0)
            mine.push_back(m);
    const bool wish_size = wish.w > 0 && wish.h > 0;
    const int tw = wish_size ? wish.w : kUsualWidth;
    const int th = wish_size ? wish.h : kUsualHeight;
    const double wanted_fps = wished_fps(wish);
    const double tfps = wanted_fps > 0.0 ? wanted_fps : kUsualFps;
    if (mine.empty()) {
        c->mode.w = tw;
        c->mode.h = th;
        c->mode.fps = tfps;
        // The interval is seconds per frame, so the wished fraction is turned over: 30/1 frames a
        // second becomes 1/30.
        c->mode.interval_num = wanted_fps > 0.0 ? wish.fps_den : 1;
        c->mode.interval_den = wanted_fps > 0.0 ? wish.fps_num : static_cast<int>(kUsualFps);
        // Nothing listed contradicts a wish here, so making one is enough to count as met;
        // size_listed stays false to mark the size as only a request.
        c->size_as_wished = wish_size;
        c->rate_as_wished = wanted_fps > 0.0;
        return;
    }
    c->size_listed = true;
    // A size can have several entries, one per rate, and is judged by its fastest; 0 means that
    // none of them names a rate.
    auto best_rate_of = [&](int w, int h) {
        double best = 0.0;
        for (const Mode& m : mine)
            if (m.w == w && m.h == h)
                best = std::max(best, m.fps);
        return best;
    };
    // size, and rate further down, point into mine, which must not grow or move from here on.
    const Mode* size = nullptr;
    for (const Mode& m : mine)
        if (wish_size && m.w == wish.w && m.h == wish.h) {
            size = &m;
            break;
        }
    if (size == nullptr) {
        // Nearest among the sizes fast enough; every size when none is.
        bool any_fast = false;
        // A mode without a rate counts as fast enough, because nothing shows it to be slow.
        for (const Mode& m : mine)
            any_fast = any_fast || m.fps == 0.0 || reaches(m.fps, tfps);
        for (const Mode& m : mine) {
            const double rate = best_rate_of(m.w, m.h);
            if (any_fast && rate != 0.0 && !reaches(rate, tfps))
                continue;
            // The strict comparison keeps the earlier listed of two equally distant sizes: with
            // 320 x 240 before 1280 x 960 and 640 x 480 wanted, 320 x 240 stays.
            if (size == nullptr || size_distance(m, tw, th) < size_distance(*size, tw, th))
                size = &m;
        }
    }
    c->mode.w = size->w;
    c->mode.h = size->h;
    c->size_as_wished = wish_size && size->w == wish.w && size->h == wish.h;

    const Mode* rate = nullptr;
    bool exact = false;
    for (const Mode& m : mine) {
        if (m.w == size->w && m.h == size->h && m.fps > 0.0 && same_rate(m.fps, tfps)) {
            rate = &m;
            exact = true;
            break;
        }
    }
    if (rate == nullptr) {
        const Mode* lowest_fast = nullptr;
        const Mode* highest = nullptr;
        for (const Mode& m : mine) {
            if (m.w != size->w || m.h != size->h)
                continue;
            if (reaches(m.fps, tfps) && (lowest_fast == nullptr || m.fps < lowest_fast->fps))
                lowest_fast = &m;
            if (highest == nullptr || m.fps > highest->fps)
                highest = &m;
        }
        // With 30 wanted, rates of 15, 50 and 60 give 50, while 10 and 15 give 15. The size came
        // from mine, so at least one mode has set highest and rate cannot be null.
        rate = lowest_fast != nullptr ? lowest_fast : highest;
    }
    c->mode.fps = rate->fps;
    c->mode.interval_num = rate->interval_num;
    c->mode.interval_den = rate->interval_den;
    // Matching the usual rate does not count as meeting a wish, hence the test that one was made.
    c->rate_as_wished = wanted_fps > 0.0 && exact;
}

std::string list_text(const std::vector<uint32_t>& codes) {
    std::string s;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i > 0)
            s += i + 1 == codes.size() ? " and " : ", ";
        s += fourcc_text(codes[i]);
    }
    return s;
}

std::vector<uint32_t> readable_of(const std::vector<uint32_t>& codes) {
    std::vector<uint32_t> out;
    for (uint32_t c : codes)
        if (bw_image_supports(c))
            out.push_back(c);
    return out;
}

} // namespace

double frames_per_second(const webcam_format& f) {
    // A zero or negative part means no rate, answered as 0 before any division. Beyond that, 1/30
    // and 30/1 both give 30, and 1001/30000 gives 29.97.
    if (f.fps_num <= 0 || f.fps_den <= 0)
        return 0.0;
    // Rates below one frame a second do not occur, which tells an interval from a rate.
    return f.fps_num > f.fps_den ? static_cast<double>(f.fps_num) / f.fps_den
                                 : static_cast<double>(f.fps_den) / f.fps_num;
}

std::vector<Mode> modes_of(const webcam_formats& all) {
    std::vector<Mode> out;
    int formats = 0;
    // A null pointer ends fmt_strings; the count is the number of formats, and a record's i refers
    // to a position in it.
    while (all.fmt_strings != nullptr && all.fmt_strings[formats] != nullptr)
        ++formats;
    for (int f = 0; f < formats; ++f) {
        const uint32_t code = all.fourccs != nullptr ? all.fourccs[f] : 0;
        bool listed = false;
        for (int k = 0; k < all.entries; ++k) {
            const webcam_format& r = all.formats[k];
            if (r.i != f)
                continue;
            // The fps is worked out from the record as it stands, before the swap brings both
            // parts to seconds per frame: 30/1 becomes 1/30.
            Mode m{r.fourcc, r.w, r.h, frames_per_second(r), r.fps_num, r.fps_den};
            if (m.interval_num > m.interval_den) // a rate, not an interval: see frames_per_second
                std::swap(m.interval_num, m.interval_den);
            out.push_back(m);
            listed = true;
        }
        if (!listed && code != 0)
            out.push_back({code, 0, 0, 0.0, 0, 0});
    }
    return out;
}

std::vector<uint32_t> formats_of(const std::vector<Mode>& modes) {
    std::vector<uint32_t> out;
    for (const Mode& m : modes)
        if (std::find(out.begin(), out.end(), m.fourcc) == out.end())
            out.push_back(m.fourcc);
    return out;
}

std::vector<std::string> sizes_of(const std::vector<Mode>& modes, uint32_t fourcc) {
    std::vector<std::string> out;
    for (const Mode& m : modes) {
        if (m.fourcc != fourcc || m.w <= 0 || m.h <= 0)
            continue;
        std::string s = std::to_string(m.w) + " x " + std::to_string(m.h);
        if (std::find(out.begin(), out.end(), s) == out.end())
            out.push_back(s);
    }
    return out;
}

Choice choose_mode(const std::vector<Mode>& modes, const Wish& wish) {
    Choice c;
    const std::vector<uint32_t> formats = formats_of(modes);
    if (!wish.pixel_format.empty()) {
        uint32_t code = 0;
        // A camera without a list cannot contradict the wish, so its code is taken as written,
        // with no matching of case.
        if (formats.empty()) {
            code = fourcc_code(wish.pixel_format);
        } else if (!find_format(formats, wish.pixel_format, &code)) {
            c.verdict = Verdict::format_not_listed;
            return c;
        }
        // Stored before the test so that failure_text can name the unreadable format.
        c.mode.fourcc = code;
        if (!bw_image_supports(code)) {
            c.verdict = Verdict::format_unreadable;
            return c;
        }
    } else {
        if (formats.empty()) {
            c.verdict = Verdict::nothing_listed;
            return c;
        }
        for (uint32_t f : formats) {
            if (bw_image_supports(f)) {
                c.mode.fourcc = f;
                break;
            }
            c.passed_over.push_back(f);
        }
        if (c.mode.fourcc == 0) {
            c.verdict = Verdict::none_readable;
            return c;
        }
    }
    c.verdict = Verdict::chosen;
    choose_size_and_rate(modes, wish, &c);
    return c;
}

std::string fourcc_text(uint32_t code) {
    std::string s;
    for (unsigned i = 0; i < 4; ++i) {
        // The first letter sits in the lowest byte: 0x56595559 reads Y, U, Y, V.
        const char ch = static_cast<char>((code >> (8 * i)) & 0xFF);
        s += ch >= 0x20 && ch < 0x7F ? ch : '?';
    }
    // Codes of fewer letters are padded with blanks ("Y16 "); the blanks say nothing.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

uint32_t fourcc_code(const std::string& text) {
    uint32_t code = 0;
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended over the other
    // letters. The bytes beyond a short text stay 0.
    for (unsigned i = 0; i < 4 && i < text.size(); ++i)
        code |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return code;
}

bool names_readable_format(const std::string& pixel_format) {
    std::string head = pixel_format.substr(0, 4);
    for (char& ch : head)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Tried as written and in capitals, since codes are case-sensitive while find_format lets a
    // wish differ in case.
    return bw_image_supports(fourcc_code(pixel_format)) || bw_image_supports(fourcc_code(head));
}

// A fixed text, not derived from bw_image_supports: the two must be changed together.
std::string readable_formats_text() { return "YUYV, YU12, YV12, RGB3, BGR3 or GREY"; }

std::string rate_text(double fps) {
    char buf[32];
    // 30.004 prints as "30", 29.97 as "29.97".
    if (std::fabs(fps - std::round(fps)) < 0.01)
        std::snprintf(buf, sizeof buf, "%.0f", fps);
    else
        std::snprintf(buf, sizeof buf, "%.2f", fps);
    return buf;
}

std::string chosen_text(const Choice& c, const Wish& wish) {
    const std::string format = fourcc_text(c.mode.fourcc);
    std::string mode = format;
    if (c.size_listed) {
        mode += " " + std::to_string(c.mode.w) + "x" + std::to_string(c.mode.h);
        if (c.mode.fps > 0.0)
            mode += " at " + rate_text(c.mode.fps) + " fps";
    }
    std::string text = "Pixel format: taking " + mode + ", ";
    if (wish.pixel_format.empty()) {
        text += "the camera's first that ovix can read";
        if (!c.passed_over.empty())
            text += " (" + list_text(c.passed_over) + " passed over: ovix cannot decode " +
                    (c.passed_over.size() == 1 ? "it" : "them") + ")";
    } else {
        text += "the configured format";
    }
    // With no listed size the mode names the format alone, so the remarks on size and rate below
    // are skipped.
    if (!c.size_listed) {
        text += "; the camera lists no fixed sizes for " + format + ": it answers the size it can give";
        return text;
    }
    if (wish.w > 0 && wish.h > 0 && !c.size_as_wished)
        text += "; the camera lists no " + std::to_string(wish.w) + " x " + std::to_string(wish.h) +
                " (Resolution) for " + format;
    const double wanted = wished_fps(wish);
    if (wanted > 0.0 && !c.rate_as_wished && c.mode.fps > 0.0)
        text += "; it lists no " + rate_text(wanted) + " fps (Fps) at " + std::to_string(c.mode.w) +
                " x " + std::to_string(c.mode.h);
    return text;
}

std::string failure_text(const Choice& c, const std::vector<Mode>& modes, const Wish& wish) {
    const std::vector<uint32_t> formats = formats_of(modes);
    const std::vector<uint32_t> readable = readable_of(formats);
    const std::string offers = list_text(formats);
    const std::string fix =
        readable.empty()
            ? "ovix reads only " + readable_formats_text() + ", so this camera cannot be used"
            : "set Pixel-format to " + list_text(readable) +
                  " (which ovix can read), or remove the entry to take the first of them";
    switch (c.verdict) {
    case Verdict::chosen:
        return {};
    case Verdict::format_not_listed:
        return "the camera does not offer the configured Pixel-format '" + wish.pixel_format +
               "': it offers " + offers + "; " + fix;
    case Verdict::format_unreadable:
        return "the configured Pixel-format " + fourcc_text(c.mode.fourcc) +
               " is compressed or otherwise unknown to ovix, which cannot read it; " + fix;
    case Verdict::none_readable:
        return "the camera offers only " + offers + ", which ovix cannot read (ovix reads " +
               readable_formats_text() + "): use a camera that offers one of those";
    case Verdict::nothing_listed:
        return "the camera lists no pixel formats: name the one it delivers with Pixel-format (" +
               readable_formats_text() + ")";
    }
    // Reached only if verdict holds a value outside the enumerators.
    return {};
}

} // namespace ovx_webcam
