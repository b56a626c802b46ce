/*
 * Compares what a face tracker published, frame by frame, with what the rendered scene really
 * showed, and turns the result into text. The two judges walk the records and the views by the
 * same index, sort each frame into counts such as published, beyond, stray or held, and collect
 * absolute errors that are reduced to median, 95th percentile and worst. Both then pass their own
 * idea of a tracked frame to one shared count of the losses in full view. The judges only fill
 * Figures. The verdict is handed in by the caller when a summary or CSV line is written.
 */
#include "tests/faces/face_judge.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>

#include "core/pose/math_utils.h"

namespace ovx_faces {
namespace {

// This order holds for every six-element array of poses here: indices 0 to 2 are angles in
// degrees, 3 to 5 translations in millimetres. Tests of k < 3 choose the unit and the bound by it.
const char* const kAxes[] = {"pitch", "yaw", "roll", "x", "y", "z"};

double radians(double degrees) { return degrees * M_PI / 180.0; }

// The published pose a user at truth should get: the angles as they are; the translations, as
// `ovix config init` aligns them with the head (Align-translations), turned by the head's angles
// exactly as the pipeline turns the measured ones.
std::array<double, 6> published_truth(const head_pose& truth) {
    // Only the translations are turned, so a truth with all angles at zero keeps them unchanged.
    // The matrix code takes radians while the poses are in degrees.
    ovx_matrix rot;
    ovx_int_euler_to_matrix(radians(truth.pitch), radians(truth.yaw), radians(truth.roll), rot);
    const ovx_vector t{truth.tx, truth.ty, truth.tz};
    ovx_vector aligned;
    ovx_int_matrix_times_vec(rot, t, aligned);
    return {truth.pitch, truth.yaw, truth.roll, aligned[0], aligned[1], aligned[2]};
}

// The order must match published_truth, since the two arrays are subtracted element by element.
std::array<double, 6> published(const pose_t& p) { return {p.pitch, p.yaw, p.roll, p.tx, p.ty, p.tz}; }

// An error exactly at its bound still passes, and one axis over its bound fails the whole pose.
bool within(const std::array<double, 6>& err, const Bounds& b) {
    for (int k = 0; k < 6; ++k)
        if (std::fabs(err[k]) > (k < 3 ? b.degrees : b.mm))
            return false;
    return true;
}

// Nearest-rank percentile: it returns a value that occurs in v and never interpolates. Of 10
// values, q = 0.5 gives ceil(5) - 1 = index 4, the fifth smallest, and q = 0.95 gives ceil(9.5) -
// 1 = index 9, the largest. The vector is taken by value because it is sorted here while callers
// go on using theirs. An empty one gives 0.
double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The 1 turns a rank into an index. It is left off at q = 0, where the rank is already 0 and
    // the unsigned subtraction would wrap.
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(q * v.size())) - (q > 0 ? 1 : 0));
    return v[i];
}

// Axes from the given number on are not written. The count comes from axis 0 alone, which holds
// because the judges add to all the axes they use in the same frame.
Spread spread_of(const std::array<std::vector<double>, 6>& abs_errors, int axes) {
    Spread s;
    s.count = static_cast<unsigned>(abs_errors[0].size());
    for (int k = 0; k < axes; ++k) {
        s.median[k] = percentile(abs_errors[k], 0.5);
        s.p95[k] = percentile(abs_errors[k], 0.95);
        // For an empty vector max_element returns end(), which must not be dereferenced.
        s.worst[k] = abs_errors[k].empty() ? 0 : *std::max_element(abs_errors[k].begin(), abs_errors[k].end());
    }
    return s;
}

// Frames in full view counted untracked: all, and those past the settling frames of the
// stretch of full view they belong to.
template <class Tracked>
void count_in_view(const std::vector<View>& views, const Bounds& b, Tracked tracked, Figures* f) {
    // into_stretch numbers the frames of the present stretch from 1, and run counts the untracked
    // ones in a row. With settle_frames at 3, a loss in frames 1 to 3 counts only as untracked,
    // while one in frame 4 counts as late too. A frame out of full view resets both, so no run
    // spans two stretches.
    unsigned into_stretch = 0, run = 0;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (!views[i].user_in_full_view) {
            into_stretch = 0;
            run = 0;
            continue;
        }
        ++f->in_view;
        ++into_stretch;
        if (tracked(i)) {
            run = 0;
            continue;
        }
        ++f->untracked_in_view;
        f->longest_untracked = std::max(f->longest_untracked, ++run);
        if (into_stretch > b.settle_frames)
            ++f->untracked_late;
    }
}

// Declared apart from its definition because GCC does not take the attribute after the parameter
// list of a definition. It makes the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Text longer than 511 characters is cut by vsnprintf, so each call should make one line or
    // less.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

} // namespace

// Needs as many records as views, because count_in_view walks the views and reads the record of
// each, and at least as many shots. Each record is first tested for trust, then for the user being
// in the frame, and only what passes both is measured against the truth.
Figures judge_landmarks(const Case& c, const std::vector<View>& views, const std::vector<Record>& records,
                        const Bounds& b) {
    Figures f;
    std::array<std::vector<double>, 6> abs_errors;
    std::array<std::vector<double>, 6> still_values;
    // last_trusted marks gaps in tracking and had_trusted that a first pose exists. Together they
    // tell a regain from the first time the face is found, which is not counted as one.
    bool had_trusted = false, last_trusted = true;
    std::array<double, 6> first{};
    double worst_share = 0;
    std::string worst;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const Shot& shot = c.shots[i];
        if (r.pose.held != 0)
            ++f.held;
        // A held pose is counted but not judged, and like a frame that is not fresh it opens a
        // gap.
        const bool trusted = r.fresh && r.pose.held == 0;
        if (!trusted) {
            last_trusted = false;
            continue;
        }
        const std::array<double, 6> out = published(r.pose);
        if (!views[i].user_in_frame) {
            ++f.stray;
            if (f.beyond_examples.size() < 3)
                f.beyond_examples.push_back(format("frame %zu: a pose (%.1f %.1f %.1f deg, %.0f %.0f %.0f mm) while the face is out of the frame",
                                                   i + 1, out[0], out[1], out[2], out[3], out[4], out[5]));
            // A stray pose has no error to measure, but it closes the gap: if poses run on
            // unbroken until the face is back, no regain is counted.
            last_trusted = true;
            continue;
        }
        ++f.published;
        const std::array<double, 6> truth = published_truth(shot.user);
        std::array<double, 6> err{};
        for (int k = 0; k < 6; ++k) {
            err[k] = out[k] - truth[k];
            abs_errors[k].push_back(std::fabs(err[k]));
        }
        const bool ok = within(err, b);
        if (!ok) {
            ++f.beyond;
            const std::string what = format("frame %zu: truth %.1f %.1f %.1f deg %.0f %.0f %.0f mm, off by %.1f %.1f %.1f deg %.1f %.1f %.1f mm",
                                            i + 1, truth[0], truth[1], truth[2], truth[3], truth[4], truth[5],
                                            err[0], err[1], err[2], err[3], err[4], err[5]);
            if (f.beyond_examples.size() < 3)
                f.beyond_examples.push_back(what);
            // The worst, as a share of its bound, besides the first few.
            double share = 0;
            // Dividing by the bound makes degrees and millimetres comparable. With bounds of 3 deg
            // and 15 mm, errors of 6 deg and 20 mm give shares of 2.0 and 1.33, and the frame
            // counts with 2.0.
            for (int k = 0; k < 6; ++k)
                share = std::max(share, std::fabs(err[k]) / (k < 3 ? b.degrees : b.mm));
            if (share > worst_share) {
                worst_share = share;
                worst = "worst " + what;
            }
        }
        // The first trusted pose after a gap, with the face in the frame. Its errors also stay in
        // the general spread, and the worst regain is kept separately for angles and translations.
        if (had_trusted && !last_trusted) {
            ++f.regains;
            if (!ok)
                ++f.regains_off;
            for (int k = 0; k < 3; ++k)
                f.worst_regain_deg = std::max(f.worst_regain_deg, std::fabs(err[k]));
            for (int k = 3; k < 6; ++k)
                f.worst_regain_mm = std::max(f.worst_regain_mm, std::fabs(err[k]));
        }
        // Kept for the still check below, which asks whether the first pose agrees with those that
        // follow once the face is learnt.
        if (!had_trusted)
            first = out;
        had_trusted = true;
        last_trusted = true;
        if (shot.still)
            for (int k = 0; k < 6; ++k)
                still_values[k].push_back(out[k]);
    }
    // The worst frame may lie past the few examples kept, so it is added at the end. It can repeat
    // one of them.
    if (f.beyond > 3)
        f.beyond_examples.push_back(worst);
    f.error = spread_of(abs_errors, 6);
    count_in_view(views, b, [&](std::size_t i) { return records[i].fresh && records[i].pose.held == 0; }, &f);
    // Stays false when the case has no still shots or none of them gave a trusted pose, which also
    // keeps the divisions below from dividing by zero.
    f.still = !still_values[0].empty();
    if (f.still) {
        for (int k = 0; k < 6; ++k) {
            const auto& v = still_values[k];
            const double mean = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
            double sq = 0;
            for (double x : v)
                sq += (x - mean) * (x - mean);
            // Divides by the number of values, not by one less. The first pose is then compared
            // with the median, which a few outlying frames hardly move.
            f.still_std[k] = std::sqrt(sq / v.size());
            f.first_off[k] = first[k] - percentile(v, 0.5);
            // Within the still poses' spread: three standard deviations, or the still bound
            // where the face is stiller than that.
            const double allowed = std::max(3.0 * f.still_std[k], k < 3 ? b.still_degrees : 1.0);
            // One axis outside is enough, and nothing sets the flag back. For x with a deviation
            // of 0.2 mm, three deviations are 0.6, so the floor of 1.0 mm applies.
            if (std::fabs(f.first_off[k]) > allowed)
                f.first_in_spread = false;
        }
    }
    return f;
}

// Judges position only: which face the blob lies on, and how far from the middle of the user's
// face. Records and views must be equally many here too.
Figures judge_cascade(const Case& c, const std::vector<View>& views, const std::vector<Record>& records,
                      const Bounds& b) {
    (void)c;
    Figures f;
    const ovx_face_render::Camera cam = Stage::camera();
    std::array<std::vector<double>, 6> abs_errors;
    // Filled per frame for count_in_view, so a blob on the second face, or on no face, counts as
    // losing the user.
    std::vector<bool> on_user(records.size(), false);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const View& v = views[i];
        if (r.pose.held != 0)
            ++f.held;
        if (r.blobs == 0)
            continue;
        // Blob convention: x to the left and y up from the frame's middle.
        const cv::Point2f at(static_cast<float>((cam.width - 1) * 0.5 - r.blob.x),
                             static_cast<float>((cam.height - 1) * 0.5 - r.blob.y));
        // An absent face is put so far away that it can never be the nearer one. The comparison of
        // distances then fails first, and face_width is not called for an empty face.
        const double to_user = v.user.empty() ? 1e9 : cv::norm(at - middle(v.user));
        const double to_other = v.other.empty() ? 1e9 : cv::norm(at - middle(v.other));
        // The blob belongs to the nearer face if it is within half that face's width: up to 80 px
        // for a face 160 px wide. Equal distances belong to neither.
        const bool user_near = to_user < to_other && to_user <= 0.5 * face_width(v.user);
        const bool other_near = to_other < to_user && to_other <= 0.5 * face_width(v.other);
        if (other_near)
            ++f.on_other;
        // With the user gone, finding the second face is no stray, since that face is really
        // there. It has already been counted in on_other.
        if (!v.user_in_frame) {
            if (!other_near)
                ++f.stray;
            continue;
        }
        ++f.published;
        if (!user_near) {
            ++f.beyond;
            if (f.beyond_examples.size() < 4)
                f.beyond_examples.push_back(format("frame %zu: the face found at %.0f, %.0f px, the user's is at %.0f, %.0f%s",
                                                   i + 1, at.x, at.y, middle(v.user).x, middle(v.user).y,
                                                   other_near ? " (it is the second face)" : ""));
            continue;
        }
        on_user[i] = true;
        const cv::Point2f d = at - middle(v.user);
        // Axes 0 and 1 hold pixels across and down here, not pitch and yaw. Only hits on the user
        // get this far, so the spread tells how precise they are, and wrong faces show in beyond
        // instead.
        abs_errors[0].push_back(std::fabs(d.x));
        abs_errors[1].push_back(std::fabs(d.y));
    }
    f.error = spread_of(abs_errors, 2);
    count_in_view(views, b, [&](std::size_t i) { return on_user[i]; }, &f);
    return f;
}

// The cascade flag must match the judge that filled the figures, because it decides whether the
// first two errors are printed as pixels or as pitch and yaw.
std::string figures_block(const std::string& title, const Figures& f, bool cascade) {
    std::string s = "---- " + title + "\n";
    if (cascade) {
        s += format("  the face's image position against the user's (px): median %.1f %.1f  p95 %.1f %.1f  worst %.1f %.1f\n",
                    f.error.median[0], f.error.median[1], f.error.p95[0], f.error.p95[1], f.error.worst[0],
                    f.error.worst[1]);
        s += format("  frames with a face while the user's is in the frame: %u, not the user's: %u; on the second face: %u\n",
                    f.published, f.beyond, f.on_other);
    } else {
        s += "  error      median     p95   worst\n";
        for (int k = 0; k < 6; ++k)
            s += format("  %-5s %4s %7.2f %7.2f %7.2f\n", kAxes[k], k < 3 ? "deg" : "mm", f.error.median[k],
                        f.error.p95[k], f.error.worst[k]);
        // The bounds in this text are fixed words, not read from Bounds, so a change of the bounds
        // has to be made here as well.
        s += format("  published poses %u, beyond 3 deg / 15 mm %u; poses while the face is out of the frame %u\n",
                    f.published, f.beyond, f.stray);
        s += format("  regains %u, off %u (worst %.2f deg, %.1f mm)\n", f.regains, f.regains_off, f.worst_regain_deg,
                    f.worst_regain_mm);
    }
    s += format("  frames in full view %u, untracked %u (past the settling frames %u, longest run %u); frames held %u\n",
                f.in_view, f.untracked_in_view, f.untracked_late, f.longest_untracked, f.held);
    if (f.still)
        s += format("  still: std %.4f %.4f %.4f deg, %.3f %.3f %.3f mm; first pose off %.3f %.3f %.3f deg%s\n",
                    f.still_std[0], f.still_std[1], f.still_std[2], f.still_std[3], f.still_std[4], f.still_std[5],
                    f.first_off[0], f.first_off[1], f.first_off[2], f.first_in_spread ? "" : " (outside the spread)");
    for (const std::string& e : f.beyond_examples)
        s += "  " + e + "\n";
    return s;
}

// The widths must match those in summary_line. The untracked column is 9 wide for 4 digits, a
// bracket, 3 digits and a bracket, and the regain column is 7 for 3 digits, a slash and 3 digits.
std::string summary_header() {
    return format("%-9s %-5s %-9s %-28s %6s %6s  %-32s %6s %6s %9s %7s %5s  %s\n", "face", "light", "tracker", "case",
                  "poses", "beyond", "worst pitch yaw roll | x y z", "held", "inview", "untracked", "regain", "stray",
                  "verdict");
}

std::string summary_line(const std::string& face, const std::string& light, const std::string& tracker,
                         const std::string& name, const Figures& f, bool cascade, bool passed) {
    // Built as one string first, so that two pixel values or six pose errors fill the same column.
    const std::string worst =
        cascade ? format("%.0f %.0f px", f.error.worst[0], f.error.worst[1])
                : format("%.1f %.1f %.1f | %.0f %.0f %.0f", f.error.worst[0], f.error.worst[1], f.error.worst[2],
                         f.error.worst[3], f.error.worst[4], f.error.worst[5]);
    // The bracket holds the losses past the settling frames, and the regain column reads as those
    // off out of all.
    std::string line = format("%-9s %-5s %-9s %-28s %6u %6u  %-32s %6u %6u %4u(%3u) %3u/%-3u %5u  %s", face.c_str(),
                              light.c_str(), tracker.c_str(), name.c_str(), f.published, f.beyond, worst.c_str(), f.held,
                              f.in_view, f.untracked_in_view, f.untracked_late, f.regains_off, f.regains, f.stray,
                              passed ? "pass" : "FAIL");
    if (f.still)
        line += format("  still std %.3f %.3f %.3f deg%s", f.still_std[0], f.still_std[1], f.still_std[2],
                       f.first_in_spread ? "" : ", first pose off");
    return line + "\n";
}

} // namespace ovx_faces

namespace ovx_faces {

// Makes 40 columns: 7 leading ones, 18 for three statistics of six axes, 9 counts and 6 for the
// still face. csv_line must write the same number in the same order.
std::string csv_header() {
    std::string h = "face,light,tracker,case,verdict,published,beyond";
    for (const char* stat : {"median", "p95", "worst"})
        for (const char* axis : kAxes)
            h += std::string(",") + stat + "_" + axis;
    return h + ",held,in_view,untracked_in_view,untracked_late,longest_untracked,regains,regains_off,stray,on_other,"
               "still_std_pitch,still_std_yaw,still_std_roll,first_off_pitch,first_off_yaw,first_off_roll\n";
}

// The names go in unquoted, so a comma in one of them would shift the columns after it.
std::string csv_line(const std::string& face, const std::string& light, const std::string& tracker,
                     const std::string& name, const Figures& f, bool cascade, bool passed) {
    std::string l = face + "," + light + "," + tracker + "," + name + "," + (passed ? "pass" : "fail") +
                    format(",%u,%u", f.published, f.beyond);
    // The cascade's errors are the face's image position, pixels: in the x and y columns.
    for (const auto* stat : {&f.error.median, &f.error.p95, &f.error.worst})
        for (int k = 0; k < 6; ++k) {
            // Axis 3 takes element 0 and axis 4 element 1. The other four cells stay empty, but
            // their commas are written to keep the columns in place.
            if (cascade)
                l += k == 3 || k == 4 ? format(",%.3f", (*stat)[k - 3]) : std::string(",");
            else
                l += format(",%.3f", (*stat)[k]);
        }
    l += format(",%u,%u,%u,%u,%u,%u,%u,%u,%u", f.held, f.in_view, f.untracked_in_view, f.untracked_late,
                f.longest_untracked, f.regains, f.regains_off, f.stray, f.on_other);
    // Empty cells set a case without still frames apart from one with a measured deviation of
    // zero.
    for (int k = 0; k < 3; ++k)
        l += f.still ? format(",%.4f", f.still_std[k]) : std::string(",");
    for (int k = 0; k < 3; ++k)
        l += f.still ? format(",%.3f", f.first_off[k]) : std::string(",");
    return l + "\n";
}

} // namespace ovx_faces
