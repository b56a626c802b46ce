// The filter meter: what a profile's filters make of a head held still (jitter) and what they
// cost in a move (lag), and the One Euro settings that bring the jitter under a target with the
// least lag. Shared by `ovix measure` and the window's Live view; it runs the profile's own
// filters (ovx_int_filter_step) over the hold and over synthetic moves.
//
// Lag: during a move at constant speed that has lasted half a second (the filter settled from
// rest), the time by which the filtered output trails the input, that is the input's distance
// ahead of the output divided by the speed; averaged over the move's second half second and
// over 16 draws of the measured noise, at the measured frame rate.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/axes/axis.h"
#include "core/axes/axis_filter.h"

namespace ovx::meter {

// Axes in the order the meter shows them.
constexpr std::array<axis_t, 6> shown_axes{PITCH, YAW, ROLL, TX, TY, TZ};
const char* axis_label(axis_t id); // "pitch", ..., "z"
bool is_angle(axis_t id);

struct Spread {
    double sd = 0.0;           // standard deviation
    double peak_to_peak = 0.0; // largest minus smallest
};
Spread spread_of(const std::vector<double>& v);

// What the tracker delivered while the user held still: one row per new pose, in axis_t order
// (pitch, roll, yaw, x, y, z).
struct Hold {
    std::vector<std::array<double, 6>> raw;
    std::vector<std::array<double, 6>> output; // after the profile, as an application gets it
    double seconds = 0.0;                      // from the first pose to the last
    unsigned frames = 0; // poses the tracker computed over those seconds (0: one per row)
};
double frame_rate_of(const Hold& h); // poses per second; 0 with fewer than two

struct Speeds {
    double slow_angle = 10.0; // degrees per second of the head
    double fast_angle = 100.0;
    double slow_mm = 20.0; // mm per second
    double fast_mm = 200.0;
};

struct Targets {
    double angle = 0.05; // degrees, standard deviation of the output at rest
    double mm = 0.1;
};

// The lag (ms) of filter settings at a speed of the filter's input (output units per second),
// at rate frames a second with Gaussian input noise of noise_sd.
double lag_ms(const ovx_axis_filter_settings& s, double rate, double noise_sd, double speed);

// The output's standard deviation when input (samples at rest, filter-input units) runs
// through the filter at rate, played to and fro for ten seconds so the filter settles.
double rest_sd(const ovx_axis_filter_settings& s, double rate, const std::vector<double>& input);

struct AxisFigures {
    axis_t id = PITCH;
    bool enabled = false;
    Spread raw;             // the raw pose
    Spread output;          // after the profile, as measured
    double gain = 0.0;      // the response curve's output per unit of head movement at the centre
    double input_sd = 0.0;  // the noise entering the filter (after the curve)
    ovx_axis_filter_settings current{};
    double lag_slow_ms = 0.0; // the profile's filter
    double lag_fast_ms = 0.0;
    // The suggestion: One Euro settings with the least lag whose rest jitter is under target.
    ovx_axis_filter_settings suggested{};
    double suggested_sd = 0.0;
    double suggested_lag_slow_ms = 0.0;
    double suggested_lag_fast_ms = 0.0;
    bool target_met = false; // false: the steadiest settings tried, still above the target
};

struct Figures {
    double frame_rate = 0.0;
    unsigned poses = 0;
    double seconds = 0.0;
    Speeds speeds;
    Targets targets;
    std::array<AxisFigures, 6> axes{}; // in shown_axes order
};

// Everything the meter says of a hold under a loaded profile. Does not write the profile.
Figures measure(ovx_axes_t axes, const Hold& hold, const Speeds& speeds, const Targets& targets);

// The One Euro settings with the least lag (slow plus fast) whose rest jitter is at most
// target, among a grid of min cutoffs and betas (derivative cutoff 1 Hz).
void suggest(AxisFigures& a, double rate, const std::vector<double>& rest_input, double slow, double fast,
             double target);

// What the profile makes of the hold's raw poses at rate frames a second, with filters that
// have run before (over the hold to and fro): one output row per raw row (axis_t order), as a
// tracking host would publish them.
std::vector<std::array<double, 6>> replay(ovx_axes_t axes, const Hold& hold, double rate);

// The table `ovix measure` prints and the Live view shows.
std::string format(const Figures& f);

// Writes the suggestion of every enabled axis into the profile of axes (its filter type and
// the three One Euro settings); false when a write failed.
bool apply(ovx_axes_t axes, const Figures& f);

} // namespace ovx::meter
