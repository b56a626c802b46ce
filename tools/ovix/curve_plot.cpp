/*
 * Draws the response curves of a profile's six axes into one PNG or SVG picture. plot_curves picks
 * the cairo surface from the file's suffix, has draw fill it, then writes it out and releases
 * everything. draw paints the background, title and legend and calls draw_panel once per axis,
 * which reads the limits and sensitivity from the axes and samples the curve through them. Colour,
 * font size, line width and dashes live in the shared cairo context and persist between calls, so
 * each step sets what it needs and switches dashes off again.
 */
#include "tools/ovix/curve_plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace ovix_cli {
namespace {

struct AxisInfo {
    axis_t id;
    const char* title;
    const char* unit;
};

// Reading order: the three rotations on top, the translations below.
constexpr AxisInfo panels[6] = {
    {PITCH, "Pitch", "deg"}, {YAW, "Yaw", "deg"}, {ROLL, "Roll", "deg"},
    {TX, "X translation", "mm"}, {TY, "Y translation", "mm"}, {TZ, "Z translation", "mm"},
};

// A round step giving about five ticks over span.
double tick_step(double span) {
    // For a span of 40, raw is 8 and mag is 1; 1, 2 and 5 are too small, so the step is 10. The
    // span must be above zero for the logarithm, which the callers' ranges ensure.
    double raw = span / 5.0;
    double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw)
            return m * mag;
    return 10.0 * mag;
}

// Adding up steps can leave a tiny remainder in place of zero, and a negated zero would print as
// "-0"; both become a plain 0.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return buf;
}

void text_at(cairo_t* cr, double x, double y, const std::string& s, double align_x, double align_y) {
    cairo_text_extents_t ext;
    cairo_text_extents(cr, s.c_str(), &ext);
    cairo_move_to(cr, x - ext.width * align_x - ext.x_bearing, y - ext.height * align_y - ext.y_bearing);
    cairo_show_text(cr, s.c_str());
}

void draw_panel(cairo_t* cr, ovx_axes_t axes, const AxisInfo& info, double x0, double y0, double w, double h) {
    const float factor = ovx_int_get_axis_param(axes, info.id, AXIS_MULT);
    const float l_limit = ovx_int_get_axis_param(axes, info.id, AXIS_LLIMIT);
    const float r_limit = ovx_int_get_axis_param(axes, info.id, AXIS_RLIMIT);
    const bool enabled = ovx_int_get_axis_bool_param(axes, info.id, AXIS_ENABLED);
    // The floor of 1 keeps the vertical range above zero when both limits are 0, as py divides by
    // it. For limits of 80 and a sensitivity of 5, in_max is 80 / 5 * 1.25 = 20. A sensitivity
    // near zero cannot be divided by, so the output range is used instead.
    double out_max = std::max({static_cast<double>(l_limit), static_cast<double>(r_limit), 1.0});
    // Far enough on each side to show where the output reaches its limit.
    double in_max = std::fabs(factor) > 1e-6 ? out_max / std::fabs(factor) * 1.25 : out_max;
    // Widened only after in_max is derived from it, so that the limit lines fall inside the frame:
    // 80 becomes 88.
    out_max *= 1.1;

    const double left = x0 + 60, right = x0 + w - 15, top = y0 + 35, bottom = y0 + h - 45;
    // Both map a range symmetric about zero onto the frame. py subtracts from bottom because
    // cairo's y grows downwards.
    auto px = [&](double v) { return left + (v + in_max) / (2 * in_max) * (right - left); };
    auto py = [&](double v) { return bottom - (v + out_max) / (2 * out_max) * (bottom - top); };

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_font_size(cr, 16);
    std::string title = std::string(info.title) + (enabled ? "" : " (off)");
    text_at(cr, (left + right) / 2, y0 + 18, title, 0.5, 0.5);

    // Grid and tick labels.
    cairo_set_font_size(cr, 11);
    cairo_set_line_width(cr, 1.0);
    double sx = tick_step(2 * in_max), sy = tick_step(2 * out_max);
    // Starts at the lowest multiple of the step inside the range, so zero is among the ticks. With
    // in_max 20 and step 10 they run from -20 to 20. The small tolerance keeps rounding from
    // dropping the last one.
    for (double v = -std::floor(in_max / sx) * sx; v <= in_max + 1e-9; v += sx) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, px(v), top);
        cairo_line_to(cr, px(v), bottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        text_at(cr, px(v), bottom + 12, number(v), 0.5, 0.5);
    }
    for (double v = -std::floor(out_max / sy) * sy; v <= out_max + 1e-9; v += sy) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, left, py(v));
        cairo_line_to(cr, right, py(v));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        text_at(cr, left - 6, py(v), number(v), 1.0, 0.5);
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    std::string unit = info.unit;
    text_at(cr, (left + right) / 2, bottom + 32, "head movement (" + unit + ")", 0.5, 0.5);
    cairo_save(cr);
    // The origin moves to the label's centre before the quarter turn, so the text rotates in place
    // and reads upwards. The restore undoes both for the drawing that follows.
    cairo_translate(cr, x0 + 12, (top + bottom) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text_at(cr, 0, 0, "output (" + unit + ")", 0.5, 0.5);
    cairo_restore(cr);

    // The zero axes and the frame.
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_stroke(cr);
    cairo_move_to(cr, px(0), top);
    cairo_line_to(cr, px(0), bottom);
    cairo_move_to(cr, left, py(0));
    cairo_line_to(cr, right, py(0));
    cairo_stroke(cr);

    // The output limits.
    double dashes[] = {6.0, 4.0};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_source_rgb(cr, 0.8, 0.3, 0.2);
    // The left limit is stored as a positive size and bounds the negative side, hence the sign.
    // The two may differ, as 300 and 1 do in the default Ztranslation.
    cairo_move_to(cr, left, py(-l_limit));
    cairo_line_to(cr, right, py(-l_limit));
    cairo_move_to(cr, left, py(r_limit));
    cairo_line_to(cr, right, py(r_limit));
    cairo_stroke(cr);
    // Back to solid lines, or the curve below would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0);

    // The response itself, sampled once per pixel column.
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.85);
    cairo_set_line_width(cr, 2.5);
    const int steps = static_cast<int>(right - left);
    for (int i = 0; i <= steps; ++i) {
        // in_max is a double and comes first in the product, so the division by steps is not an
        // integer one. Both ends are sampled, from -in_max to in_max.
        double in = -in_max + 2 * in_max * i / steps;
        double out = ovx_int_val_on_axis(axes, info.id, static_cast<float>(in));
        // Keeps the line inside the frame if the output exceeds the range.
        out = std::clamp(out, -out_max, out_max);
        if (i == 0)
            cairo_move_to(cr, px(in), py(out));
        else
            cairo_line_to(cr, px(in), py(out));
    }
    cairo_stroke(cr);
}

// Height of the title, the legend and the note above the panels.
constexpr double header_height = 70;

// The colours and dashes repeat those in draw_panel and have to change together with them.
void legend(cairo_t* cr, double x, double y) {
    cairo_set_font_size(cr, 13);
    cairo_set_line_width(cr, 2.5);
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.85);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 30, y);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text_at(cr, x + 36, y, "output for a head movement", 0.0, 0.5);
    const double x2 = x + 250;
    double dashes[] = {6.0, 4.0};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.8, 0.3, 0.2);
    cairo_move_to(cr, x2, y);
    cairo_line_to(cr, x2 + 30, y);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text_at(cr, x2 + 36, y, "output limits (left-limit below, right-limit above)", 0.0, 0.5);
}

void draw(cairo_t* cr, ovx_axes_t axes, const std::string& profile, bool align_translations) {
    // The whole surface is painted white first, because a new RGB24 image starts out black.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 20);
    text_at(cr, plot_width / 2.0, 20, "Response curves of profile '" + profile + "'", 0.5, 0.5);
    legend(cr, 60, 48);
    cairo_set_font_size(cr, 13);
    text_at(cr, plot_width - 20, 48,
            align_translations ? "Align-translations: yes (x, y, z follow the head's axes)"
                               : "Align-translations: no (x, y, z follow the camera's axes)",
            1.0, 0.5);
    // Three columns by two rows, in the order of panels. The integer division picks the row: i = 4
    // is column 1, row 1, the Y translation.
    const double pw = plot_width / 3.0, ph = (plot_height - header_height) / 2.0;
    for (int i = 0; i < 6; ++i)
        draw_panel(cr, axes, panels[i], (i % 3) * pw, header_height + (i / 3) * ph, pw, ph);
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test comes first, since the subtraction would wrap around for a shorter string.
    // Case matters, so ".PNG" is not accepted.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool plot_curves(ovx_axes_t axes, const std::string& profile, bool align_translations,
                 const std::string& path, std::string* error) {
    const bool png = ends_with(path, ".png"), svg = ends_with(path, ".svg");
    // Checked before a surface exists, so a refused name creates no file.
    if (!png && !svg) {
        *error = "the output file must end in .png or .svg";
        return false;
    }
    cairo_surface_t* surface = png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, plot_width, plot_height)
                                   : cairo_svg_surface_create(path.c_str(), plot_width, plot_height);
    // Cairo's constructors return an object in an error state instead of null, and drawing on it
    // does nothing. That is why the status is examined only at the end.
    cairo_t* cr = cairo_create(surface);
    draw(cr, axes, profile, align_translations);
    cairo_destroy(cr);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (png) {
        status = cairo_surface_write_to_png(surface, path.c_str());
    } else {
        // Finishing writes out the rest of the SVG, so an error in writing shows in the status
        // only afterwards, and it has to be read before the surface is destroyed.
        cairo_surface_finish(surface);
        status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    // The font machinery keeps caches for the life of the process; a plot is the last thing
    // this program draws, so they are given back here rather than left for the exit.
    cairo_debug_reset_static_data();
    // Follows cairo's reset, as cairo's font caches hold fontconfig objects. Both need the context
    // and the surface to be gone already.
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace ovix_cli
