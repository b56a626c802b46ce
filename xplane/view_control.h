// The plug-in's tracking logic: which datarefs it drives, what switching on, switching off,
// freezing and each frame do to them. Everything runs on the simulator's main thread.
#pragma once

#include <cstdint>

#include "xplane/xplm_api.h"

namespace xovix {

// The reference values of the hot keys and commands.
enum action : int { START = 0, PAUSE = 1, RECENTER = 2 };

constexpr int cockpit_3d_view = 1026;
// Pose translations are in model units (millimetres); the simulator's head position in metres.
constexpr float translation_scale = 0.001f;

struct view_state {
    bool initialized = false;
    bool active_flag = false;
    bool freeze = false;
    bool pos_init_flag = false;
    bool pv_present = false;
    bool pose_valid = false; // a pose was read since switching on: there is something to hold
    // The pose counter when tracking was switched on: that pose and older ones are from before
    // the recentre and are not shown.
    bool skip_stale = false;
    uint32_t stale_counter = 0;
    float base_x = 0, base_y = 0, base_z = 0, base_psi = 0, base_the = 0;
    float heading = 0, pitch = 0, roll = 0, tx = 0, ty = 0, tz = 0;

    XPLMDataRef head_x = nullptr, head_y = nullptr, head_z = nullptr;
    XPLMDataRef head_psi = nullptr, head_the = nullptr, head_roll = nullptr, view = nullptr;

    XPLMDataRef PV_Enabled_DR = nullptr;
    XPLMDataRef PV_TIR_X_DR = nullptr, PV_TIR_Y_DR = nullptr, PV_TIR_Z_DR = nullptr;
    XPLMDataRef PV_TIR_Pitch_DR = nullptr, PV_TIR_Heading_DR = nullptr, PV_TIR_Roll_DR = nullptr;
};

// The plug-in's single instance.
view_state& state();

// Looks up the seven view datarefs; false when one of the five head datarefs is missing.
bool find_view_datarefs();
// Looks up the PilotView datarefs and, when all exist, enables PilotView's external input.
void find_pilotview();

// The per-frame work of the flight-loop callback.
void frame();
void activate();
void deactivate();
void toggle_tracking();
void toggle_freeze();
void recenter();

} // namespace xovix
