// The filter meter's arithmetic: spreads, synthetic moves through the profile's filters, and
// the search for One Euro settings.
#include "core/axes/filter_meter.h"

#include "core/tracking/tracking.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>

namespace ovx::meter {
namespace {

constexpr double settle_s = 1.0;   // at rest before a move, so the filter starts settled
constexpr double move_s = 1.0;     // the move; lag is taken over its second half
constexpr double rest_play_s = 10.0;
// Lag is averaged over this many runs of the same move, each with its own noise seed, so that one
// lucky or unlucky run of noise does not decide a figure.
constexpr unsigned noise_draws = 16;
constexpr double clock_origin = 100.0; // filters see times of a monotonic clock, not 0

// Both grids ascend, and suggest keeps the earlier pair when two cost the same, so their order
// decides ties in favour of the lower cutoff and then the lower beta.
constexpr std::array<float, 15> min_cutoffs{0.05f, 0.1f, 0.15f, 0.2f, 0.3f, 0.5f, 0.7f, 1.0f,
                                             1.5f,  2.0f, 3.0f,  5.0f, 8.0f, 12.0f, 20.0f};
constexpr std::array<float, 12> betas{0.0f,  0.001f, 0.002f, 0.005f, 0.01f, 0.02f,
                                      0.05f, 0.1f,   0.2f,   0.5f,   1.0f,  2.0f};

// The derivative cutoff stays at 1 Hz, which leaves suggest only two settings to search. The zero
// is the Classic strength, which this filter type does not use.
ovx_axis_filter_settings one_euro(float min_cutoff, float beta)
{
    return ovx_axis_filter_settings{OVX_FILTER_ONE_EURO, 0.0f, min_cutoff, beta, 1.0f};
}

// Pose rows are in axis_t order (pitch, roll, yaw, ...) while shown_axes runs pitch, yaw, roll, so
// a row must be indexed through this and not by the position in shown_axes.
size_t column(axis_t id) { return static_cast<size_t>(id); }

// The response curve's slope around x: how much output a unit of head movement makes there.
double gain_at(ovx_axes_t axes, axis_t id, double x)
{
    // A central difference across one whole unit: at x = 0 it reads the curve at 0.5 and -0.5, so
    // both sides count. Outputs of 1.5 and -1.5 give a gain of 3; a curve flat between the two
    // points gives 0.
    const double h = 0.5;
    const double up = ovx_int_val_on_axis(axes, id, static_cast<float>(x + h));
    const double down = ovx_int_val_on_axis(axes, id, static_cast<float>(x - h));
    // The absolute value keeps the gain positive on an axis whose output falls as the input rises.
    return std::fabs(up - down) / (2.0 * h);
}

// The host's own post-processing over the hold, on the tracking host's filter memories, which
// this process does not otherwise use: the filters' inputs (the curves, the translations turned
// with the head as Align-translations does) or their outputs. For the outputs the filters first
// run over the hold played to and fro for ten seconds, ending where it starts: a tracker's
// filters have run long before the user holds still, and a fresh one would start on one sample.
std::vector<std::array<double, 6>> post_process(ovx_axes_t axes, const Hold& hold, double rate, bool filtered)
{
    std::vector<std::array<double, 6>> rows;
    const size_t n = hold.raw.size();
    if (n == 0)
        return rows;
    // Without a known rate the frames are spaced as at 100 a second.
    const double te = rate > 0.0 ? 1.0 / rate : 0.01;
    std::vector<size_t> order;
    if (filtered && n > 1) {
        const size_t warm = std::max(n, static_cast<size_t>(rest_play_s / te));
        // Rounds up to whole passes of n - 1 samples. With n = 4 and one frame a second, warm is
        // 10, which gives 4 passes, made 5 by the next line: 15 warm-up frames.
        size_t passes = (warm + n - 2) / (n - 1);
        passes += passes % 2 == 0 ? 1 : 0; // an odd count, the last one backwards to the start
        // Each pass leaves out its last sample, because the next pass begins with it. For n = 4
        // the order is 3 2 1, 0 1 2, ..., 3 2 1 and then the real hold 0 1 2 3, with no sample
        // doubled and no jump at a join.
        for (size_t pass = 0; pass < passes; ++pass)
            for (size_t at = 0; at < n - 1; ++at)
                order.push_back(pass % 2 == 0 ? n - 1 - at : at);
    }
    const size_t warm_up = order.size();
    for (size_t k = 0; k < n; ++k)
        order.push_back(k);
    // The clock starts again at clock_origin on each call, so a sample time remembered from an
    // earlier run would lie ahead of the new ones and the One-euro filter would ignore them.
    ovx_int_reset_filters();
    for (size_t k = 0; k < order.size(); ++k) {
        const auto& r = hold.raw[order[k]];
        pose_t p{};
        p.raw_pitch = static_cast<float>(r[column(PITCH)]);
        p.raw_roll = static_cast<float>(r[column(ROLL)]);
        p.raw_yaw = static_cast<float>(r[column(YAW)]);
        p.raw_tx = static_cast<float>(r[column(TX)]);
        p.raw_ty = static_cast<float>(r[column(TY)]);
        p.raw_tz = static_cast<float>(r[column(TZ)]);
        pose_t u{};
        // The call stands first in the condition so that warm-up frames still advance the filters;
        // only their rows are dropped. The time follows k across warm-up and hold alike, so it
        // keeps rising. A frame for which the call answers false adds no row.
        if (!ovx_int_postprocess_axes_at(axes, &p, &u, clock_origin + k * te) || k < warm_up)
            continue;
        const pose_t& out = filtered ? p : u;
        rows.push_back({out.pitch, out.roll, out.yaw, out.tx, out.ty, out.tz});
    }
    ovx_int_reset_filters();
    return rows;
}

} // namespace

const char* axis_label(axis_t id)
{
    switch (id) {
    case PITCH: return "pitch";
    case YAW: return "yaw";
    case ROLL: return "roll";
    case TX: return "x";
    case TY: return "y";
    default: return "z";
    }
}

// Besides the printed unit, this picks which speeds and which jitter target measure applies to an
// axis.
bool is_angle(axis_t id) { return id == PITCH || id == YAW || id == ROLL; }

// Divides by the number of samples, not by one less: {1, 3} has mean 2, a deviation of 1 and a
// peak-to-peak of 2. An empty vector gives zeros.
Spread spread_of(const std::vector<double>& v)
{
    Spread s;
    if (v.empty())
        return s;
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double sq = 0.0;
    for (double x : v)
        sq += (x - mean) * (x - mean);
    s.sd = std::sqrt(sq / static_cast<double>(v.size()));
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    s.peak_to_peak = *hi - *lo;
    return s;
}

// Without a tracker count, n rows span n - 1 intervals: 301 rows over 10 s are 30 a second. With
// 600 counted frames over the same time it is 60.
double frame_rate_of(const Hold& h)
{
    if (h.raw.size() < 2 || !(h.seconds > 0.0))
        return 0.0;
    // The tracker's own count: a reader that polls may miss a pose now and then.
    const size_t frames = h.frames > 0 ? h.frames : h.raw.size() - 1;
    return static_cast<double>(frames) / h.seconds;
}

double lag_ms(const ovx_axis_filter_settings& s, double rate, double noise_sd, double speed)
{
    // A speed of 0, as a flat curve gives, has no lag to speak of and would be divided by below.
    // The negated comparisons turn away NaN as well.
    if (!(rate > 0.0) || !(speed > 0.0))
        return 0.0;
    const double te = 1.0 / rate;
    const int rest = static_cast<int>(std::ceil(settle_s * rate));
    const int moving = static_cast<int>(std::ceil(move_s * rate));
    double lag_sum = 0.0;
    unsigned lag_count = 0;
    for (unsigned draw = 0; draw < noise_draws; ++draw) {
        // Fixed seeds make the result repeatable and give every candidate in suggest the same
        // noise sequences, so differences in lag come from the settings.
        std::mt19937 rng(1000 + draw);
        std::normal_distribution<double> noise(0.0, std::max(noise_sd, 0.0));
        // Each draw needs a fresh memory, since its clock starts over at clock_origin.
        ovx_axis_filter_memory m{};
        for (int k = 0; k <= rest + moving; ++k) {
            const double t = k * te;
            // Stays 0 through the rest, so the true position holds at 0 and then climbs steadily.
            // At 64 frames a second the move starts at frame 64 and lag is taken from frame 96 to
            // 128, 33 samples a draw.
            const double since = std::max(0.0, t - rest * te);
            const double truth = speed * since;
            const double y = ovx_int_filter_step(&s, static_cast<float>(truth + noise(rng)), clock_origin + t, &m);
            if (since >= 0.5 * move_s) {
                // Measured against the noiseless position: an output 0.5 behind at 10 units a
                // second is 0.05 s, or 50 ms. A single sample can be negative when noise pushes
                // the output ahead.
                lag_sum += (truth - y) / speed;
                ++lag_count;
            }
        }
    }
    return lag_count > 0 ? 1000.0 * lag_sum / lag_count : 0.0;
}

double rest_sd(const ovx_axis_filter_settings& s, double rate, const std::vector<double>& input)
{
    // At least two samples are needed, because the pass arithmetic below divides by n - 1.
    if (input.size() < 2 || !(rate > 0.0))
        return 0.0;
    // To and fro, so the joins are continuous and the noise keeps its character.
    const size_t n = input.size();
    // At least two full lengths, so that samples remain after the settling part is dropped. At 60
    // frames a second, 300 samples give a total of 600, of which the last 300 are measured.
    const size_t total = std::max(2 * n, static_cast<size_t>(rest_play_s * rate));
    std::vector<double> out;
    out.reserve(total);
    ovx_axis_filter_memory m{};
    for (size_t k = 0; k < total; ++k) {
        // For n = 4 the indices run 0 1 2, 3 2 1, 0 1 2: the turning samples are played once each.
        const size_t pass = k / (n - 1), at = k % (n - 1);
        const double x = pass % 2 == 0 ? input[at] : input[n - 1 - at];
        const double y = ovx_int_filter_step(&s, static_cast<float>(x), clock_origin + k / rate, &m);
        if (k >= std::max(n, static_cast<size_t>(settle_s * rate)))
            out.push_back(y);
    }
    return spread_of(out).sd;
}

// Reads a.input_sd for the lag runs, so the caller must set it first. Until a pair meets the
// target the lowest jitter wins; from then on only pairs that meet it compete, by lag. With target
// 0.05, jitters of 0.08, 0.06 and 0.04 are taken in turn; a later 0.049 replaces the last only if
// its summed lag is lower.
void suggest(AxisFigures& a, double rate, const std::vector<double>& rest_input, double slow, double fast,
             double target)
{
    double best_cost = std::numeric_limits<double>::infinity();
    double best_sd = std::numeric_limits<double>::infinity();
    bool met = false;
    for (float fc : min_cutoffs) {
        for (float beta : betas) {
            const ovx_axis_filter_settings s = one_euro(fc, beta);
            const double sd = rest_sd(s, rate, rest_input);
            const bool under = sd <= target;
            // Jitter is checked before lag because each lag figure takes 16 simulated moves.
            if (met && !under)
                continue;
            if (!under && sd >= best_sd)
                continue; // nothing meets the target yet: the steadiest wins
            const double ls = lag_ms(s, rate, a.input_sd, slow);
            const double lf = lag_ms(s, rate, a.input_sd, fast);
            // The first pair to meet the target is taken whatever its lag, since best_cost may
            // still belong to a pair that missed it.
            if (under && met && ls + lf >= best_cost)
                continue;
            met = met || under;
            best_cost = ls + lf;
            best_sd = sd;
            a.suggested = s;
            a.suggested_sd = sd;
            a.suggested_lag_slow_ms = ls;
            a.suggested_lag_fast_ms = lf;
        }
    }
    a.target_met = met;
}

Figures measure(ovx_axes_t axes, const Hold& hold, const Speeds& speeds, const Targets& targets)
{
    Figures f;
    f.frame_rate = frame_rate_of(hold);
    f.poses = static_cast<unsigned>(hold.raw.size());
    f.seconds = hold.seconds;
    f.speeds = speeds;
    f.targets = targets;
    // Unfiltered, because the lag and jitter simulations need the noise as it enters the filters.
    const std::vector<std::array<double, 6>> inputs = post_process(axes, hold, f.frame_rate, false);
    for (size_t i = 0; i < shown_axes.size(); ++i) {
        AxisFigures& a = f.axes[i];
        a.id = shown_axes[i];
        const size_t c = column(a.id);
        std::vector<double> raw, output, input;
        for (const auto& row : hold.raw)
            raw.push_back(row[c]);
        for (const auto& row : inputs)
            input.push_back(row[c]);
        for (const auto& row : hold.output)
            output.push_back(row[c]);
        a.raw = spread_of(raw);
        a.output = spread_of(output);
        // Raw and output spreads are filled in before this, so a disabled axis still shows its
        // jitter; its lag and suggestion keep their zeros.
        a.enabled = ovx_int_axis_filter_settings(axes, a.id, &a.current);
        if (!a.enabled || raw.empty() || !(f.frame_rate > 0.0))
            continue;
        // Play happens about the centre: the speeds go through the curve's slope there.
        a.gain = gain_at(axes, a.id, 0.0);
        a.input_sd = spread_of(input).sd;
        // The filter sits behind the curve, so head speed is converted to its input units: 10
        // degrees a second at a gain of 3 is 30.
        const double slow = a.gain * (is_angle(a.id) ? speeds.slow_angle : speeds.slow_mm);
        const double fast = a.gain * (is_angle(a.id) ? speeds.fast_angle : speeds.fast_mm);
        a.lag_slow_ms = lag_ms(a.current, f.frame_rate, a.input_sd, slow);
        a.lag_fast_ms = lag_ms(a.current, f.frame_rate, a.input_sd, fast);
        suggest(a, f.frame_rate, input, slow, fast, is_angle(a.id) ? targets.angle : targets.mm);
    }
    return f;
}

std::vector<std::array<double, 6>> replay(ovx_axes_t axes, const Hold& hold, double rate)
{
    return post_process(axes, hold, rate, true);
}

namespace {

__attribute__((format(printf, 1, 2))) std::string line(const char* fmt, ...)
{
    // Longer text is cut at 255 characters, so a table row or heading passed through here must
    // stay below that.
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

const char* unit(axis_t id) { return is_angle(id) ? "deg" : "mm"; }

std::string filter_text(const ovx_axis_filter_settings& s)
{
    // Three decimals are needed to show the smallest non-zero beta tried, 0.001. The text has to
    // fit the 32-character column in format; "One-euro 0.50 Hz, beta 0.005" takes 28.
    if (s.type == OVX_FILTER_ONE_EURO)
        return line("One-euro %.2f Hz, beta %.3f", static_cast<double>(s.min_cutoff), static_cast<double>(s.beta));
    return line("Classic (strength %.1f)", static_cast<double>(s.classic_factor));
}

} // namespace

std::string format(const Figures& f)
{
    std::string out = line("Held still for %.1f s: %u poses, %.1f frames a second.\n\n", f.seconds, f.poses,
                           f.frame_rate);
    out += "Jitter at rest     raw: sd   peak-peak   after the profile: sd   peak-peak\n";
    for (const AxisFigures& a : f.axes)
        out += line("  %-6s %14.3f %11.3f %25.3f %11.3f %s\n", axis_label(a.id), a.raw.sd, a.raw.peak_to_peak,
                    a.output.sd, a.output.peak_to_peak, unit(a.id));
    out += line("\nLag of the profile's filters (ms) at a head speed of %g deg/s or %g mm/s (slow) and\n"
                "%g deg/s or %g mm/s (fast):\n",
                f.speeds.slow_angle, f.speeds.slow_mm, f.speeds.fast_angle, f.speeds.fast_mm);
    for (const AxisFigures& a : f.axes) {
        // The same test selects the axes here, in the suggestion table and in apply, so what is
        // written matches what was shown.
        if (!a.enabled || !(a.gain > 0.0)) {
            out += line("  %-6s %s\n", axis_label(a.id), a.enabled ? "no output about the centre" : "off");
            continue;
        }
        out += line("  %-6s %-32s slow %6.1f   fast %6.1f\n", axis_label(a.id), filter_text(a.current).c_str(),
                    a.lag_slow_ms, a.lag_fast_ms);
    }
    out += line("\nSuggested: jitter under %g deg and %g mm with the least lag (ms):\n", f.targets.angle,
                f.targets.mm);
    for (const AxisFigures& a : f.axes) {
        if (!a.enabled || !(a.gain > 0.0))
            continue;
        out += line("  %-6s %-32s jitter %.3f %-3s slow %6.1f   fast %6.1f%s\n", axis_label(a.id),
                    filter_text(a.suggested).c_str(), a.suggested_sd, unit(a.id), a.suggested_lag_slow_ms,
                    a.suggested_lag_fast_ms, a.target_met ? "" : "   (the steadiest tried: above the target)");
    }
    return out;
}

bool apply(ovx_axes_t axes, const Figures& f)
{
    bool ok = true;
    for (const AxisFigures& a : f.axes) {
        // Gain also stays 0 when measure had no poses or no frame rate; the suggestion is then all
        // zeros and must not reach the profile. A suggestion that missed its target is still
        // written.
        if (!a.enabled || !(a.gain > 0.0))
            continue;
        // The setter stands before "&& ok" so that it runs even after an earlier failure. A false
        // result therefore means that some settings may have been written and others not.
        ok = ovx_int_set_axis_filter_type(axes, a.id, OVX_FILTER_ONE_EURO) && ok;
        ok = ovx_int_set_axis_param(axes, a.id, AXIS_MIN_CUTOFF, a.suggested.min_cutoff) && ok;
        ok = ovx_int_set_axis_param(axes, a.id, AXIS_BETA, a.suggested.beta) && ok;
        ok = ovx_int_set_axis_param(axes, a.id, AXIS_DERIVATIVE_CUTOFF, a.suggested.derivative_cutoff) && ok;
    }
    return ok;
}

} // namespace ovx::meter
